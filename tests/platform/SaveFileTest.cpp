#include "SaveFile.h"

#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Names given into one folder (by rename or by link), counted by the definitions below, which this
// program's saves call.
std::string countedFolder;
std::atomic<bool> counting{false};
std::atomic<int> namesIntoFolder{0};
// Answers a rename that must not replace as a file system without that kind of rename does.
std::atomic<bool> noReplaceUnsupported{false};

class CountNames {
public:
    explicit CountNames(const QString& folder) {
        countedFolder = QFile::encodeName(folder).toStdString() + '/';
        namesIntoFolder = 0;
        counting = true;
    }
    ~CountNames() { counting = false; }
    CountNames(const CountNames&) = delete;
    CountNames& operator=(const CountNames&) = delete;
    int calls() const { return namesIntoFolder; }
};

void count(const char* to) {
    if (counting && std::strncmp(to, countedFolder.c_str(), countedFolder.size()) == 0)
        ++namesIntoFolder;
}

} // namespace

// Stand in front of the C library's calls that give a file a new name: count, then do the same
// through the system call itself.
extern "C" int link(const char* from, const char* to) noexcept {
    count(to);
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept {
    count(to);
    if (noReplaceUnsupported && (flags & RENAME_NOREPLACE) != 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

namespace {

// Creates the name asked for and "base-2.xml" … "base-<count>.xml", empty, as earlier saves would have.
void fillNames(const QString& folder, const QString& base, int count) {
    for (int n = 1; n <= count; ++n) {
        const QString name =
            n == 1 ? base + QStringLiteral(".xml") : QStringLiteral("%1-%2.xml").arg(base).arg(n);
        const int fd = ::open(QFile::encodeName(QDir(folder).filePath(name)).constData(),
                              O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ::close(fd);
    }
}

} // namespace

// The exchange copies of every lot pile up in one folder for years: a save there must neither fail
// for want of a name nor cost one try per file already saved.
TEST(SaveNewFile, AFolderOfAHundredThousandNamesStillTakesFreshNamesInOneTryEach) {
    TempDir dir;
    constexpr int existing = 100000;
    fillNames(dir.path(), QStringLiteral("lote"), existing);
    ASSERT_FALSE(HasFatalFailure());
    const QString asked = dir.file(QStringLiteral("lote.xml"));

    constexpr int saves = 20;
    QSet<QString> written;
    CountNames names(dir.path());
    const std::uint64_t counted = nomesTentados();
    for (int i = 0; i < saves; ++i) {
        const QByteArray content = "<lote>" + QByteArray::number(i) + "</lote>";
        QString saved;
        ASSERT_NO_THROW(saved = saveNewFileAtomically(asked, content)) << i;
        EXPECT_EQ(TempDir::read(saved), content);
        EXPECT_FALSE(written.contains(saved));
        written.insert(saved);
        // The naming form earlier saves used: the base name, a dash and a number above them all.
        const QString name = QFileInfo(saved).fileName();
        ASSERT_TRUE(name.startsWith(QLatin1String("lote-")) && name.endsWith(QLatin1String(".xml")))
            << name.toStdString();
        EXPECT_GT(name.mid(5, name.size() - 9).toLongLong(), existing) << name.toStdString();
    }
    // The name asked for, found taken once; then one try per save.
    EXPECT_LE(names.calls(), saves + 1);
    // SaveFile's own count, the one the benchmark reports, sees the same calls.
    EXPECT_EQ(nomesTentados() - counted, static_cast<std::uint64_t>(names.calls()));

    // Nothing that was there changed, and nothing but the saves was added.
    const QFileInfoList all = QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(all.size(), existing + saves);
    int changed = 0;
    for (const QFileInfo& f : all)
        if (!written.contains(f.absoluteFilePath()) && f.size() != 0)
            ++changed;
    EXPECT_EQ(changed, 0);
}

TEST(SaveNewFile, TakenNamesGetACounterBeforeTheExtension) {
    struct Case {
        const char* asked;
        const char* second;
        const char* third;
    } cases[] = {
        {"ret.xml", "ret-2.xml", "ret-3.xml"},
        {"a.b.xml", "a.b-2.xml", "a.b-3.xml"},
        {"sem-extensao", "sem-extensao-2", "sem-extensao-3"},
        {".oculto", ".oculto-2", ".oculto-3"},
        {"taxa%2.xml", "taxa%2-2.xml", "taxa%2-3.xml"}, // the name is text, never a pattern
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        TempDir dir;
        const QString asked = dir.file(QLatin1String(c.asked));
        EXPECT_EQ(saveNewFileAtomically(asked, "1"), asked);
        EXPECT_EQ(saveNewFileAtomically(asked, "2"), dir.file(QLatin1String(c.second)));
        // A name taken by someone else meanwhile is skipped, not replaced.
        dir.write(QLatin1String(c.third), "alheio");
        const QString fourth = saveNewFileAtomically(asked, "4");
        EXPECT_NE(fourth, dir.file(QLatin1String(c.third)));
        EXPECT_EQ(TempDir::read(dir.file(QLatin1String(c.third))), "alheio");
        EXPECT_EQ(TempDir::read(fourth), "4");
    }
}

// The process remembers the next number of a name; a folder emptied (or removed and made again)
// starts from the name asked for, as a new folder does.
TEST(SaveNewFile, AnEmptiedFolderStartsFromTheNameAskedFor) {
    TempDir dir;
    const QString folder = dir.file(QStringLiteral("Salvar"));
    const QString asked = QDir(folder).filePath(QStringLiteral("ped.xml"));
    for (int i = 0; i < 3; ++i)
        saveNewFileAtomically(asked, "x");
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(saveNewFileAtomically(asked, "y"), asked);
    EXPECT_EQ(saveNewFileAtomically(asked, "z"), QDir(folder).filePath(QStringLiteral("ped-2.xml")));
}

// Files saved to be synced later cost no sync each: the next sincronizar syncs all of them with
// one sync of their file system, whatever the number of files and folders. A save synced at once
// costs one; a folder removed since its saves leaves nothing to sync.
TEST(SaveFile, SyncsLeftToTheBatchAreOnePerFileSystem) {
    TempDir dir;
    sincronizar(); // whatever earlier tests left due
    const std::uint64_t inicio = sincronizacoesFeitas();
    for (int i = 0; i < 20; ++i) {
        saveFileAtomically(dir.file(QStringLiteral("docs/%1.xml").arg(i)), "<d/>", Sincronia::Adiada);
        saveNewFileAtomically(dir.file(QStringLiteral("Salvar/ped.xml")), "<p/>", Sincronia::Adiada);
    }
    EXPECT_EQ(sincronizacoesFeitas(), inicio);
    sincronizar();
    EXPECT_EQ(sincronizacoesFeitas(), inicio + 1);
    sincronizar();
    EXPECT_EQ(sincronizacoesFeitas(), inicio + 1) << "nothing left due";

    saveFileAtomically(dir.file(QStringLiteral("docs/agora.xml")), "<a/>");
    EXPECT_EQ(sincronizacoesFeitas(), inicio + 2);
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("docs/agora.xml"))), QByteArray("<a/>"));
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("docs/19.xml"))), QByteArray("<d/>"));

    saveFileAtomically(dir.file(QStringLiteral("temp/x.xml")), "<x/>", Sincronia::Adiada);
    ASSERT_TRUE(QDir(dir.file(QStringLiteral("temp"))).removeRecursively());
    EXPECT_NO_THROW(sincronizar());
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("docs"))).entryList(QDir::Files | QDir::Hidden).size(), 21);
}

// A file replaced keeps its permissions; one reached through a link is written where the link points.
TEST(SaveFile, ReplacedFileKeepsItsModeAndLinksAreWrittenThrough) {
    TempDir dir;
    const QString alvo = dir.write(QStringLiteral("alvo.ini"), "velho");
    ASSERT_TRUE(QFile::setPermissions(alvo, QFile::ReadOwner | QFile::WriteOwner));
    const QString atalho = dir.file(QStringLiteral("atalho.ini"));
    ASSERT_TRUE(QFile::link(alvo, atalho));
    saveFileAtomically(atalho, "novo");
    EXPECT_TRUE(QFileInfo(atalho).isSymLink());
    EXPECT_EQ(TempDir::read(alvo), QByteArray("novo"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(alvo).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Some network file systems refuse a rename that must not replace. A save there still never replaces
// a file and leaves no temporary one behind. (Last in this file: the refusal is remembered for the
// rest of the process.)
TEST(SaveNewFile, WhereRenameCannotRefuseToReplaceAHardLinkGivesTheName) {
    TempDir dir;
    const QString asked = dir.write(QStringLiteral("ret.xml"), "primeiro");
    noReplaceUnsupported = true;
    const QString second = saveNewFileAtomically(asked, "segundo");
    const QString third = saveNewFileAtomically(asked, "terceiro");
    noReplaceUnsupported = false;
    EXPECT_EQ(second, dir.file(QStringLiteral("ret-2.xml")));
    EXPECT_EQ(third, dir.file(QStringLiteral("ret-3.xml")));
    EXPECT_EQ(TempDir::read(asked), QByteArray("primeiro"));
    EXPECT_EQ(TempDir::read(second), QByteArray("segundo"));
    EXPECT_EQ(TempDir::read(third), QByteArray("terceiro"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

namespace {

// A simulated power cut empties what no sync reached: a file saved for the batch's sync before it
// came, not one synced at once nor one the batch's sync reached. A file left empty or cut short
// under its name is not whole.
TEST(SaveFile, SimulatedCutEmptiesWhatNoSyncReached) {
    TempDir dir;
    sincronizar();
    QStringList gravados;
    CorteSimulado::armar([&](const QString& caminho) { gravados << QFileInfo(caminho).fileName(); });
    saveFileAtomically(dir.file(QStringLiteral("a.xml")), "<a/>", Sincronia::Adiada);
    sincronizar();
    saveFileAtomically(dir.file(QStringLiteral("b.xml")), "<b/>", Sincronia::Adiada);
    saveFileAtomically(dir.file(QStringLiteral("c.xml")), "<c/>");
    const QString copia = saveNewFileAtomically(dir.file(QStringLiteral("d.xml")), "<d/>", Sincronia::Adiada);
    EXPECT_EQ(gravados, (QStringList{QStringLiteral("a.xml"), QStringLiteral("b.xml"),
                                     QStringLiteral("c.xml"), QStringLiteral("d.xml")}));
    EXPECT_EQ(CorteSimulado::cortar(), (QStringList{dir.file(QStringLiteral("b.xml")), copia}));
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("a.xml"))), QByteArray("<a/>"));
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("b.xml"))), QByteArray());
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("c.xml"))), QByteArray("<c/>"));
    EXPECT_EQ(TempDir::read(copia), QByteArray());

    const struct {
        const char* nome;
        QByteArray conteudo;
        bool inteiro;
    } casos[] = {
        {"whole.xml", "<?xml version=\"1.0\"?><nfeProc><NFe/></nfeProc>", true},
        {"empty.xml", "", false},
        {"short.xml", "<?xml version=\"1.0\"?><nfeProc><NFe/></nfe", false},
        {"text.txt", "chave\n", true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(arquivoInteiro(dir.write(QString::fromLatin1(caso.nome), caso.conteudo)), caso.inteiro);
    }
    EXPECT_FALSE(arquivoInteiro(dir.file(QStringLiteral("missing.xml"))));
    // Disarmed, saves are no longer recorded.
    saveFileAtomically(dir.file(QStringLiteral("e.xml")), "<e/>", Sincronia::Adiada);
    EXPECT_EQ(gravados.size(), 4);
}

} // namespace
