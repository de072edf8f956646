/*
 * Tests the program's own update, from reading the package in the server's answer to swapping the
 * files in the installation folder and cleaning up at the next start. The central rule is that an
 * installation either completes or leaves the folder as it was. Most tests therefore take a
 * snapshot with retrato, run instalar or executar, and compare. Failures are provoked at each step
 * through the callback in Configuracao, while kills and a full disk are provoked in a separate
 * helper process. After an interruption, the start-up path must bring both programs to one version
 * before any backup goes away.
 */
#include "AppServerProcess.h"
#include "AssinaturaRsa.h"
#include "AtualizacaoSistema.h"
#include "Exception.h"
#include "PacoteAtualizacao.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace AtualizacaoSistema;

// Every file under `pasta` with its content and mode, to see that nothing changed.
QMap<QString, QByteArray> retrato(const QString& pasta) {
    QMap<QString, QByteArray> r;
    // Hidden entries are included because staging folders begin with a dot, and System because it
    // also lists special files and broken links.
    QDirIterator it(pasta, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString c = it.next();
        const QFileInfo info(c);
        // Keys are relative to the folder, and a file's mode is appended to its content, so a
        // changed permission shows up as a difference. Folders get a fixed marker: their presence
        // is compared, their modes are not.
        r[QDir(pasta).relativeFilePath(c)] =
            info.isDir() ? QByteArray("<pasta>")
                         : TempDir::read(c) + QByteArray::number(int(info.permissions()));
    }
    return r;
}

// An installation folder with the two programs of the running version and an old backup.
void instalacaoAtual(const TempDir& dir) {
    dir.write(QStringLiteral("Tarvelin"), "tarvelin 6.50");
    dir.write(QStringLiteral("Zededa"), "zededa 6.50");
    dir.write(QStringLiteral("TarvelinBackup"), "tarvelin 6.40");
    dir.write(QStringLiteral("instalacao.ini"), "[ServidorAplicacao]\n");
    QDir(dir.path()).mkpath(QStringLiteral("upDownload"));
}

// The last entry gives no mode and must come out as an ordinary file, while the two programs must
// come out executable.
const std::vector<Entrada> pacoteBom{
    {QStringLiteral("Tarvelin"), "tarvelin 6.60", S_IFREG | 0755},
    {QStringLiteral("Zededa"), "zededa 6.60", S_IFREG | 0755},
    {QStringLiteral("Manual/"), {}, S_IFDIR | 0755},
    {QStringLiteral("Manual/Ajuda.pdf"), "%PDF manual 6.60"},
};

void esperarInstalado(const TempDir& dir) {
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("Tarvelin"))), "tarvelin 6.60");
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("Zededa"))), "zededa 6.60");
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("Manual/Ajuda.pdf"))), "%PDF manual 6.60");
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("Tarvelin"))).isExecutable());
    EXPECT_FALSE(QFileInfo(dir.file(QStringLiteral("Manual/Ajuda.pdf"))).isExecutable());
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("TarvelinBackup"))), "tarvelin 6.50")
        << "an earlier backup is replaced by the running program";
    // The backup of Zededa goes by this name, whereas that of Tarvelin is the program's name with
    // Backup added. There was none before, so the update has to create it.
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("VidiriZodove"))), "zededa 6.50");
    // Staging folders start with a dot, so the listing has to ask for hidden entries, or it would
    // be empty whatever was left behind.
    EXPECT_EQ(QDir(dir.path())
                  .entryList({QStringLiteral(".atualizacao-*"), QStringLiteral(".anteriores-*")},
                             QDir::AllEntries | QDir::Hidden),
              QStringList())
        << "no staging left behind";
}

} // namespace

// Base64 is read whole or in lines joined by CR LF (or LF alone), as the server writes it; any
// other character, blanks and tabs included, refuses the package.
TEST(Atualizacao, ThePackageIsTakenFromItsMemberInAnyCaseAndStrictBase64Only) {
    // Long enough to need several lines: 27 bytes ten times make 270 bytes and 360 Base64
    // characters, which is four lines of 76 and one of 56.
    const QByteArray longo = QByteArray("PK\x03\x04 pacote de atualizacao ").repeated(10);
    QByteArray linhas;
    // The doubled backslashes put the JSON escapes for CR LF between the lines, not real line
    // breaks, which a JSON string may not contain.
    for (qsizetype i = 0; i < longo.toBase64().size(); i += 76)
        linhas += (i > 0 ? "\\r\\n" : "") + longo.toBase64().mid(i, 76);
    const QByteArray emLinhas = R"({"UPDATE":")" + linhas + R"("})";
    // An empty pacote means refused. Within the raw strings a backslash sequence reaches the JSON
    // parser as an escape, so the line breaks appear only in the decoded value. UEsFBg== decodes
    // to the four bytes P, K, 5 and 6, and AAAA to three zero bytes, showing that a zero does not
    // end the package early.
    const struct {
        const char* resposta;
        QByteArray pacote;
    } casos[] = {
        {R"({"UPDATE":"UEsFBg=="})", QByteArray("PK\x05\x06")},
        {R"({"update":"UEsFBg=="})", QByteArray("PK\x05\x06")},
        {R"({"Update":"AAAA","OUTRO":"x"})", QByteArray(3, '\0')},
        {emLinhas.constData(), longo},
        {R"({"UPDATE":"UEsF\r\nBg==\r\n"})", QByteArray("PK\x05\x06")},
        {R"({"UPDATE":"UEsF\nBg=="})", QByteArray("PK\x05\x06")},
        {R"({"OUTRO":"UEsFBg=="})", {}},
        {R"({"UPDATE":"UEsF Bg=="})", {}},
        {R"({"UPDATE":"UEsF\tBg=="})", {}},
        {R"({"UPDATE":"UEsF\r\n Bg=="})", {}},
        {R"({"UPDATE":"UEsF!g=="})", {}},
        {R"({"UPDATE":""})", {}},
        {R"({"UPDATE":12})", {}},
        {R"(ERRO GET: 500)", {}},
        {R"([{"UPDATE":"UEsFBg=="}])", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.resposta);
        EXPECT_EQ(pacoteDaResposta(c.resposta, "UPDATE"), c.pacote);
    }
}

TEST(Atualizacao, AGoodPackageReplacesBothProgramsAndKeepsBackups) {
    TempDir dir;
    instalacaoAtual(dir);
    const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), zipCom(pacoteBom));
    // instalar takes a zip already on disk and goes through with an empty key; the signature is
    // the concern of executar. The empty braces keep the default limits.
    Configuracao cfg{dir.path(), QString(), {}};
    instalar(zip, cfg, TRestServerConfig().log());
    esperarInstalado(dir);
}

// Several rows put a valid Tarvelin ahead of the bad entry, so a package unpacked straight into
// place, entry by entry, would be caught by the snapshot.
TEST(Atualizacao, APackageThatCouldLeaveTheFolderOrFillTheDiskChangesNothing) {
    // Works with the limits set in the loop, 1000 bytes in total and 3 entries. One entry of 4096
    // bytes is too large by itself, and two of 600 are too large together at 1200.
    const QByteArray grande(4096, 'x');
    const struct {
        const char* caso;
        QByteArray zip;
    } casos[] = {
        {"a step up", zipCom({{QStringLiteral("Tarvelin"), "novo"}, {QStringLiteral("../x"), "fora"}})},
        {"a step up inside", zipCom({{QStringLiteral("Manual/../../x"), "fora"}})},
        {"an absolute path",
         zipCom({{QStringLiteral("Tarvelin"), "novo"}, {QStringLiteral("/tmp/x"), "fora"}})},
        {"a backslash", zipCom({{QStringLiteral("..\\x"), "fora"}})},
        {"a symbolic link", zipCom({{QStringLiteral("Tarvelin"), "novo"},
                                    {QStringLiteral("ligacao"), "/etc/passwd", S_IFLNK | 0777}})},
        {"a device", zipCom({{QStringLiteral("dispositivo"), "", S_IFCHR | 0644}})},
        {"an oversized entry", zipCom({{QStringLiteral("Tarvelin"), grande}})},
        {"too much together",
         zipCom({{QStringLiteral("a"), grande.left(600)}, {QStringLiteral("b"), grande.left(600)}})},
        {"too many entries", zipCom({{QStringLiteral("1"), "1"},
                                     {QStringLiteral("2"), "2"},
                                     {QStringLiteral("3"), "3"},
                                     {QStringLiteral("4"), "4"}})},
        {"a broken zip", zipCom(pacoteBom).left(60)},
        {"not a zip", QByteArray("isto não é um zip")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TempDir dir;
        instalacaoAtual(dir);
        const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), c.zip);
        // Taken after the zip was written, so the package itself belongs to both snapshots.
        const auto antes = retrato(dir.path());
        Configuracao cfg{dir.path(), QString(), {1000, 3}};
        EXPECT_THROW(instalar(zip, cfg, TRestServerConfig().log()), Exception);
        EXPECT_EQ(retrato(dir.path()), antes);
        // Outside the folder the package holds "fora"; whatever else sits there is not its doing.
        for (const QString& fora :
             {QDir(dir.path()).filePath(QStringLiteral("../x")), QStringLiteral("/tmp/x")}) {
            QFile f(fora);
            EXPECT_FALSE(f.open(QIODevice::ReadOnly) && f.readAll() == "fora") << qPrintable(fora);
        }
    }
}

TEST(Atualizacao, AFileThatCannotBeReplacedMidwayBringsEverythingBack) {
    TempDir dir;
    instalacaoAtual(dir);
    // A folder where the package puts a file: the swap fails after both programs were moved.
    dir.write(QStringLiteral("leiame.txt/guardado"), "do usuário");
    // The entry that fails is added at the end, behind both programs, so the undo has finished
    // moves to reverse.
    std::vector<Entrada> entradas = pacoteBom;
    entradas.push_back({QStringLiteral("leiame.txt"), "novo"});
    const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), zipCom(entradas));
    const auto antes = retrato(dir.path());
    try {
        instalar(zip, Configuracao{dir.path(), QString(), {}}, TRestServerConfig().log());
        ADD_FAILURE() << "the installation should fail";
    } catch (const Exception& e) {
        // The message names the file that could not be replaced, so the user can tell what stands
        // in the way.
        EXPECT_EQ(mensagemDe(e), QStringLiteral("Não foi possível substituir leiame.txt."));
    }
    // The package's manual goes back out, but its newly made folder remains. In the tests starting
    // from instalacaoExecutavel that folder exists beforehand, and the snapshots match without
    // this allowance.
    auto depois = retrato(dir.path());
    depois.remove(QStringLiteral("Manual")); // the empty folder the package made stays
    EXPECT_EQ(depois, antes);
}

TEST(Atualizacao, OnlyAPackageSignedByThePublishersKeyIsInstalled) {
    // Two separate key pairs: a signature by outro is well formed and covers the right bytes, yet
    // must fail against the key of publicador.
    const Publicador publicador;
    const Publicador outro;
    TempDir fontes;
    const QByteArray pacote = zipCom(pacoteBom);
    const QString arquivo = fontes.write(QStringLiteral("pacote.zip"), pacote);
    const QString boa = fontes.write(QStringLiteral("boa.sig"), publicador.assinar(pacote));
    const QString deOutro = fontes.write(QStringLiteral("outro.sig"), outro.assinar(pacote));
    QByteArray alterado = pacote;
    // Flips the lowest bit of the middle byte. The signature made over this copy is genuine but
    // does not belong to the package the server hands out.
    alterado[alterado.size() / 2] = char(alterado[alterado.size() / 2] ^ 1);
    const QString deOutroPacote = fontes.write(QStringLiteral("alterado.sig"), publicador.assinar(alterado));
    const QString vazia = fontes.write(QStringLiteral("vazia.sig"), {});
    // The key as a settings line holds it: without its line breaks.
    const QString chaveNumaLinha = QString(publicador.chavePublica()).remove(u'\n');

    // The first three rows differ in how key or data are written and must install. The others lack
    // a usable key or a matching signature and must end as NaoBaixado, the same result as when
    // there is no package.
    const struct {
        const char* caso;
        QStringList argumentos;
        QString chave;
        Resultado resultado;
    } casos[] = {
        {"a good signature",
         {QStringLiteral("--update-signature"), boa},
         publicador.chavePublica(),
         Resultado::Instalado},
        {"the key on one line",
         {QStringLiteral("--update-signature"), boa},
         chaveNumaLinha,
         Resultado::Instalado},
        {"package and signature in lines joined by CR LF, as the server writes Base64",
         {QStringLiteral("--update-signature"), boa, QStringLiteral("--base64-lines")},
         publicador.chavePublica(),
         Resultado::Instalado},
        {"no key set", {QStringLiteral("--update-signature"), boa}, QString(), Resultado::NaoBaixado},
        {"a key that is no key",
         {QStringLiteral("--update-signature"), boa},
         QStringLiteral("-----BEGIN PUBLIC KEY-----AAAA-----END PUBLIC KEY-----"),
         Resultado::NaoBaixado},
        {"no signature", {}, publicador.chavePublica(), Resultado::NaoBaixado},
        {"an empty signature",
         {QStringLiteral("--update-signature"), vazia},
         publicador.chavePublica(),
         Resultado::NaoBaixado},
        {"another key's signature",
         {QStringLiteral("--update-signature"), deOutro},
         publicador.chavePublica(),
         Resultado::NaoBaixado},
        {"the signature of other bytes",
         {QStringLiteral("--update-signature"), deOutroPacote},
         publicador.chavePublica(),
         Resultado::NaoBaixado},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Each row needs a new server, because the package and its signature are given on the
        // command line.
        AppServerProcess servidor(QStringList{QStringLiteral("--update-file"), arquivo} + c.argumentos);
        TempDir dir;
        instalacaoAtual(dir);
        const auto antes = retrato(dir.path());
        QString motivo;
        EXPECT_EQ(executar(servidor.config(), Configuracao{dir.path(), c.chave, {}}, &motivo), c.resultado)
            << motivo.toStdString();
        if (c.resultado == Resultado::Instalado) {
            esperarInstalado(dir);
        } else {
            EXPECT_EQ(retrato(dir.path()), antes) << "nothing leaves the download folder";
            // A refusal has to come with a reason, since the result NaoBaixado alone does not tell
            // a missing key from a bad signature.
            EXPECT_FALSE(motivo.isEmpty());
        }
    }
}

TEST(Atualizacao, NoPackageOnTheServerChangesNothing) {
    const Publicador publicador;
    AppServerProcess servidor;
    TempDir dir;
    instalacaoAtual(dir);
    const auto antes = retrato(dir.path());
    // The argument for the reason is left out here; it is optional.
    EXPECT_EQ(executar(servidor.config(), Configuracao{dir.path(), publicador.chavePublica(), {}}),
              Resultado::NaoBaixado);
    EXPECT_EQ(retrato(dir.path()), antes);
}

TEST(Atualizacao, StartUpDeletesTheBackupsOfAnUpdate) {
    TempDir dir;
    instalacaoAtual(dir);
    // Together with the TarvelinBackup of the set-up, these are the backup names with and without
    // .exe that start-up has to clear.
    for (const char* nome :
         {"VidiriZodove", "TarvelinBackup.exe", "TarvelinRepositorioBackup.exe", "VidiriZodove.exe"})
        dir.write(QLatin1String(nome), "antigo");
    // Without the execute bit removerBackups would keep the backups, because it first requires
    // both programs to be usable.
    for (const char* nome : {"Tarvelin", "Zededa"}) // both programs stand, executable
        QFile::setPermissions(dir.file(QLatin1String(nome)),
                              QFile::permissions(dir.file(QLatin1String(nome))) | QFileDevice::ExeOwner);
    removerBackups(dir.path());
    QStringList restantes = QDir(dir.path()).entryList(QDir::Files);
    // Sorted by character code, which puts capitals before the lower-case i of instalacao.ini. The
    // folder listing may order names without regard to case.
    restantes.sort();
    EXPECT_EQ(restantes, (QStringList{QStringLiteral("Tarvelin"), QStringLiteral("Zededa"),
                                      QStringLiteral("instalacao.ini")}));
}

namespace {

// A program as a script that says its name and version, so that a test can see that it runs.
QByteArray programa(const char* nome, const char* versao, qsizetype enchimento = 0) {
    QByteArray s = QByteArray("#!/bin/sh\necho ") + nome + ' ' + versao + '\n';
    // The padding is a shell comment, so the script grows to the wanted size and still runs and
    // prints the same line.
    if (enchimento > 0)
        s += '#' + QByteArray(enchimento, 'x') + '\n';
    return s;
}

// An installed version: both programs runnable, the manual, an earlier backup of the main program.
void instalacaoExecutavel(const TempDir& dir, const char* versao = "6.50", qsizetype enchimento = 0) {
    const QFileDevice::Permissions exe =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    for (const char* nome : {"Tarvelin", "Zededa"})
        QFile::setPermissions(dir.write(QLatin1String(nome), programa(nome, versao, enchimento)), exe);
    dir.write(QStringLiteral("TarvelinBackup"), programa("Tarvelin", "6.40"));
    dir.write(QStringLiteral("Manual/Ajuda.pdf"), QByteArray("%PDF manual ") + versao);
    dir.write(QStringLiteral("instalacao.ini"), "[ServidorAplicacao]\n");
    QDir(dir.path()).mkpath(QStringLiteral("upDownload"));
}

// The manual carries the same version text as the programs, which lets a test notice a mixture of
// old and new files.
std::vector<Entrada> pacoteExecutavel(const char* versao = "6.60") {
    return {{QStringLiteral("Tarvelin"), programa("Tarvelin", versao), S_IFREG | 0755},
            {QStringLiteral("Zededa"), programa("Zededa", versao), S_IFREG | 0755},
            {QStringLiteral("Manual/"), {}, S_IFDIR | 0755},
            {QStringLiteral("Manual/Ajuda.pdf"), QByteArray("%PDF manual ") + versao}};
}

// What the program at `caminho` says when it runs; empty when it does not run.
QByteArray rodar(const QString& caminho) {
    QProcess p;
    p.start(caminho, {});
    // A timeout, a crash and a non-zero exit code all give the empty answer, which matches none of
    // the expected version lines.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput().trimmed();
}

bool executavelComum(const QString& caminho) {
    const QFileInfo info(caminho);
    const auto exe = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // All three execute bits are required, for owner, group and others. Links are excluded
    // separately because isFile follows a link to its target.
    return info.isFile() && !info.isSymLink() && (info.permissions() & exe) == exe;
}

struct Processo {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int codigo = -1;
    QString erro;
};

// Runs the installation or start-up helper and waits for its end, however it ends.
Processo instalador(const QStringList& argumentos) {
    QProcess p;
    p.start(QStringLiteral(TARVELIN_INSTALADOR_ATUALIZACAO), argumentos);
    EXPECT_TRUE(p.waitForFinished(120000)) << argumentos.join(u' ').toStdString();
    return {p.exitStatus(), p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

// Lists what a swap leaves while unfinished: the unpacked new files and the folders with the
// previous ones. Empty means that the clean-up was complete.
QStringList preparos(const QString& pasta) {
    return QDir(pasta).entryList({QStringLiteral(".atualizacao-*"), QStringLiteral(".anteriores-*")},
                                 QDir::AllEntries | QDir::Hidden | QDir::System);
}

} // namespace

// A disk that fills up while the package is put in place (the helper's file-size limit makes every
// write past 64 KB fail, as a full disk does): either the update is installed, or it fails, is
// reported and leaves the programs as they were; a program is never lost, not even at the next
// start, when the backups are deleted.
TEST(Atualizacao, AFullDiskNeverLosesAProgram) {
    // Larger than the 64 KB limit on purpose. The installed programs exceed it too, so a backup
    // made by copying them would fail halfway, while a rename needs no room.
    const qsizetype grande = 200 * 1024;
    const struct {
        const char* caso;
        std::vector<Entrada> pacote;
    } casos[] = {
        {"a package without Zededa",
         {{QStringLiteral("Tarvelin"), programa("Tarvelin", "6.60"), S_IFREG | 0755}}},
        {"an entry larger than the room left",
         {{QStringLiteral("Tarvelin"), programa("Tarvelin", "6.60", grande), S_IFREG | 0755},
          {QStringLiteral("Zededa"), programa("Zededa", "6.60"), S_IFREG | 0755}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TempDir dir;
        instalacaoExecutavel(dir, "6.50", grande);
        const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), zipCom(c.pacote));
        const auto antes = retrato(dir.path());
        const Processo r = instalador({QStringLiteral("instalar"), dir.path(), zip,
                                       QStringLiteral("--limite-arquivo"), QString::number(64 * 1024)});
        // A failed write must be handled and reported through the exit code. A helper ended by a
        // signal does not count as a reported failure.
        ASSERT_EQ(r.status, QProcess::NormalExit) << r.erro.toStdString();
        // Both outcomes are allowed, since the update may manage without a large write. The rule
        // is that a reported failure leaves the folder unchanged.
        if (r.codigo != 0) {
            EXPECT_EQ(retrato(dir.path()), antes) << "a failed installation changes nothing";
        }
        // Compared inside EXPECT_TRUE so that a failure does not print two programs of 200 KB.
        // Neither outcome may touch Zededa: the first package lacks it, and in the second the
        // large Tarvelin cannot be written.
        EXPECT_TRUE(TempDir::read(dir.file(QStringLiteral("Zededa"))) == programa("Zededa", "6.50", grande))
            << "Zededa kept whole; the installation reported " << r.codigo << ": " << r.erro.toStdString();
        // The next start is part of the test because it deletes backups, which would be fatal if
        // one of them were the last copy of a program.
        ASSERT_EQ(instalador({QStringLiteral("iniciar"), dir.path()}).codigo, 0);
        EXPECT_EQ(rodar(dir.file(QStringLiteral("Zededa"))), "Zededa 6.50");
        EXPECT_EQ(rodar(dir.file(QStringLiteral("Tarvelin"))),
                  r.codigo == 0 ? "Tarvelin 6.60" : "Tarvelin 6.50");
    }
}

// The start-up deletes the backups only while both programs stand, regular and executable: else a
// backup may be the only copy left of a program.
TEST(Atualizacao, StartUpKeepsTheBackupsUnlessBothProgramsStand) {
    // Each estrago damages a complete installation before the clean-up runs. The first does
    // nothing and is the one case in which the backups may go.
    const struct {
        const char* caso;
        std::function<void(const TempDir&)> estrago;
        bool removidos;
    } casos[] = {
        {"both programs stand", [](const TempDir&) {}, true},
        {"Zededa missing", [](const TempDir& d) { QFile::remove(d.file(QStringLiteral("Zededa"))); }, false},
        {"Tarvelin missing", [](const TempDir& d) { QFile::remove(d.file(QStringLiteral("Tarvelin"))); },
         false},
        {"Zededa a folder",
         [](const TempDir& d) {
             // The file has to go first, because a folder cannot be created at a name a file still
             // holds.
             QFile::remove(d.file(QStringLiteral("Zededa")));
             d.write(QStringLiteral("Zededa/x"), "x");
         },
         false},
        {"Zededa not executable",
         [](const TempDir& d) {
             QFile::setPermissions(d.file(QStringLiteral("Zededa")),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         },
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TempDir dir;
        instalacaoExecutavel(dir);
        dir.write(QStringLiteral("VidiriZodove"), programa("Zededa", "6.40"));
        c.estrago(dir);
        removerBackups(dir.path());
        // The two flags must differ: the backup exists exactly when the row says it is not
        // removed. Both backups are checked, so one bad program keeps the pair.
        EXPECT_NE(QFileInfo::exists(dir.file(QStringLiteral("TarvelinBackup"))), c.removidos);
        EXPECT_NE(QFileInfo::exists(dir.file(QStringLiteral("VidiriZodove"))), c.removidos);
    }
}

// Whatever modes the archiver recorded (none at all from a Windows archiver, or no execute bit), the
// programs are installed as executable regular files; a package that would turn a program into a
// folder, or put its own files at the backups' names, is refused and changes nothing.
TEST(Atualizacao, ProgramsAreInstalledAsExecutableFilesOrThePackageIsRefused) {
    const QString tarvelin = QStringLiteral("Tarvelin");
    const QString zededa = QStringLiteral("Zededa");
    const Entrada tarvelinBom{tarvelin, programa("Tarvelin", "6.60"), S_IFREG | 0755};
    const Entrada zededaBom{zededa, programa("Zededa", "6.60"), S_IFREG | 0755};
    // The first three rows lack a usable mode and still install. In the others an entry would make
    // a folder of a program, also through ./ or a trailing slash, or would occupy a backup's name.
    const struct {
        const char* caso;
        std::vector<Entrada> pacote;
        bool instala;
    } casos[] = {
        {"entries from a Windows archiver",
         {{tarvelin, programa("Tarvelin", "6.60"), 0, ZIP_OPSYS_DOS},
          {zededa, programa("Zededa", "6.60"), 0, ZIP_OPSYS_DOS},
          {QStringLiteral("Manual/"), {}, 0, ZIP_OPSYS_DOS},
          {QStringLiteral("Manual/Ajuda.pdf"), "%PDF manual 6.60", 0, ZIP_OPSYS_DOS}},
         true},
        {"Unix entries without the execute bit",
         {{tarvelin, programa("Tarvelin", "6.60"), S_IFREG | 0644},
          {zededa, programa("Zededa", "6.60"), S_IFREG | 0600}},
         true},
        {"Unix modes without a type", {{tarvelin, programa("Tarvelin", "6.60"), 0644}, zededaBom}, true},
        {"a file inside Tarvelin", {{QStringLiteral("Tarvelin/x"), "x"}, zededaBom}, false},
        {"a file inside Tarvelin beside it",
         {tarvelinBom, zededaBom, {QStringLiteral("Tarvelin/x"), "x"}},
         false},
        {"Tarvelin as a folder", {{QStringLiteral("Tarvelin/"), {}, S_IFDIR | 0755}, zededaBom}, false},
        {"Zededa as a folder from a Windows archiver",
         {tarvelinBom, {QStringLiteral("Zededa/"), {}, 0, ZIP_OPSYS_DOS}},
         false},
        {"a file inside Zededa through a dot", {tarvelinBom, {QStringLiteral("./Zededa/x"), "x"}}, false},
        {"a backup's name", {tarvelinBom, zededaBom, {QStringLiteral("VidiriZodove"), "x"}}, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TempDir dir;
        instalacaoExecutavel(dir);
        const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), zipCom(c.pacote));
        const auto antes = retrato(dir.path());
        const Configuracao cfg{dir.path(), QString(), {}};
        if (c.instala) {
            EXPECT_NO_THROW(instalar(zip, cfg, TRestServerConfig().log()));
            // Checks the bits for group and others as well, although one row records Zededa as
            // 0600. The installed mode therefore comes from the program's role, not from the
            // package.
            EXPECT_TRUE(executavelComum(dir.file(tarvelin)));
            EXPECT_TRUE(executavelComum(dir.file(zededa)));
            EXPECT_EQ(rodar(dir.file(tarvelin)), "Tarvelin 6.60");
            EXPECT_EQ(rodar(dir.file(zededa)), "Zededa 6.60");
        } else {
            EXPECT_THROW(instalar(zip, cfg, TRestServerConfig().log()), Exception);
            EXPECT_EQ(retrato(dir.path()), antes);
        }
        // Holds for both outcomes: a refused package may not leave its staging folder behind
        // either.
        EXPECT_EQ(preparos(dir.path()), QStringList());
    }
}

namespace {

// The number of file-system steps the installation of `pacote` over a fresh installation takes.
int passosDaInstalacao(const QByteArray& pacote) {
    TempDir dir;
    instalacaoExecutavel(dir);
    const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), pacote);
    int passos = 0;
    instalar(zip, Configuracao{dir.path(), QString(), {}, [&](int passo) { passos = passo; }},
             TRestServerConfig().log());
    return passos;
}

} // namespace

// Each step of the swap made to fail in turn: a failure before the update is complete is reported
// and leaves every file as it was; a failure in the clean-up after it leaves the update installed,
// and the next start removes what the clean-up left.
TEST(Atualizacao, AFailureAtAnyStepIsReportedAndUndoneWhole) {
    const QByteArray pacote = zipCom(pacoteExecutavel());
    const int passos = passosDaInstalacao(pacote);
    // Guards against an empty test: with a count near zero the loop would hardly run and prove
    // nothing.
    ASSERT_GE(passos, 10);
    int desfeitas = 0;
    for (int k = 1; k <= passos; ++k) {
        SCOPED_TRACE(k);
        TempDir dir;
        instalacaoExecutavel(dir);
        const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), pacote);
        const auto antes = retrato(dir.path());
        // Throwing from the callback stands for a failure of step k, the remaining steps running
        // as usual. Going through each k covers each point of the swap once.
        const Configuracao cfg{dir.path(), QString(), {}, [k](int passo) {
                                   if (passo == k)
                                       throw Exception(QStringLiteral("Falha provocada."));
                               }};
        try {
            instalar(zip, cfg, TRestServerConfig().log());
        } catch (const Exception& e) {
            EXPECT_EQ(mensagemDe(e), QStringLiteral("Falha provocada."));
            // Compares contents, modes and names, so neither a staging folder nor a journal may
            // remain after the undo.
            EXPECT_EQ(retrato(dir.path()), antes);
            ++desfeitas;
            // The failure was reported and undone, so the checks below, meant for a completed
            // update, do not apply.
            continue;
        }
        // Getting here means that step k failed without an exception, so it belonged to the
        // clean-up, and the new version must be in place.
        EXPECT_EQ(rodar(dir.file(QStringLiteral("Tarvelin"))), "Tarvelin 6.60");
        EXPECT_EQ(rodar(dir.file(QStringLiteral("Zededa"))), "Zededa 6.60");
        // Plays the part of the next start and must report success, after which staging folders
        // and journal are gone.
        EXPECT_TRUE(recuperar(dir.path(), TRestServerConfig().log()));
        EXPECT_EQ(preparos(dir.path()), QStringList());
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral(".diario-atualizacao"))));
    }
    // At most three steps may fail without an exception. A larger number would mean that failures
    // during the swap itself are being swallowed.
    EXPECT_GE(desfeitas, passos - 3) << "only the clean-up comes after the update is complete";
}

// The installer killed at each of its steps in turn (it kills itself just before its K-th file-system
// step): a program stands at each name all along, and after the next start both programs run and
// are of one version, the old or the new, with the rest of the package, and nothing of the swap left.
TEST(Atualizacao, AKillAtAnyStepLeavesBothProgramsOfOneVersion) {
    const QByteArray pacote = zipCom(pacoteExecutavel());
    const int passos = passosDaInstalacao(pacote);
    ASSERT_GE(passos, 10);
    int novas = 0;
    // Goes one past the last step: with k = passos + 1 the helper is never killed and has to
    // finish normally.
    for (int k = 1; k <= passos + 1; ++k) {
        SCOPED_TRACE(k);
        TempDir dir;
        instalacaoExecutavel(dir);
        const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), pacote);
        const Processo r = instalador({QStringLiteral("instalar"), dir.path(), zip,
                                       QStringLiteral("--parar-no-passo"), QString::number(k)});
        // The helper's end by a signal shows up as CrashExit, which confirms that step k was
        // reached and not skipped.
        if (k <= passos) {
            EXPECT_EQ(r.status, QProcess::CrashExit) << "killed at its step";
        } else {
            EXPECT_EQ(r.codigo, 0) << r.erro.toStdString();
        }
        // Checked before any recovery, since a user may start the program right after the
        // interruption. A swap that moved the old file away first would leave a gap here.
        for (const QString& p : programas)
            EXPECT_TRUE(executavelComum(dir.file(p))) << p.toStdString() << " stands at its name all along";

        // Runs as a new process, so it can rely on nothing but what the killed one left on disk.
        const Processo inicio = instalador({QStringLiteral("iniciar"), dir.path()});
        EXPECT_EQ(inicio.codigo, 0) << inicio.erro.toStdString();
        const QByteArray t = rodar(dir.file(QStringLiteral("Tarvelin")));
        // Skips the nine characters of "Tarvelin " including the blank, so "Tarvelin 6.60" gives
        // 6.60. The other program and the manual must then show the same version.
        const QByteArray versao = t.mid(9);
        EXPECT_TRUE(versao == "6.50" || versao == "6.60") << t.toStdString();
        EXPECT_EQ(rodar(dir.file(QStringLiteral("Zededa"))), "Zededa " + versao);
        EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("Manual/Ajuda.pdf"))), "%PDF manual " + versao);
        QStringList nomes =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        nomes.sort();
        // The listing includes hidden names, and the backup of the set-up must be gone as well,
        // since after recovery both programs stand.
        EXPECT_EQ(nomes,
                  (QStringList{QStringLiteral("Manual"), QStringLiteral("Tarvelin"), QStringLiteral("Zededa"),
                               QStringLiteral("instalacao.ini"), QStringLiteral("upDownload")}))
            << "no staging, journal, lock or backup left";
        // Adds 1 for each run that ended with the new version.
        novas += versao == "6.60";
    }
    EXPECT_GE(novas, 1);
    // The run without a kill always counts as one. The other three are kills during the clean-up,
    // the same bound of three steps as in the test of failing steps.
    EXPECT_LE(novas, 4) << "only a kill in the clean-up after the swap keeps the new version";
}

// A start of the program while another process is swapping files (one more user opening it) leaves
// that swap alone instead of undoing it halfway.
TEST(Atualizacao, AStartDuringAnInstallationLeavesItAlone) {
    const QByteArray pacote = zipCom(pacoteExecutavel());
    const int passos = passosDaInstalacao(pacote);
    TempDir dir;
    instalacaoExecutavel(dir);
    const QString zip = dir.write(QStringLiteral("upDownload/Atualizacao.zip"), pacote);
    // Starts without a value, so the check at the end can tell a callback that never ran from a
    // recovery that answered false.
    std::optional<bool> recuperou;
    // Calls recuperar from inside the running installation, at half its steps. If it undid the
    // swap there, the later steps would work on files already moved back.
    const Configuracao cfg{dir.path(), QString(), {}, [&](int passo) {
                               if (passo == passos / 2) // the swap is halfway
                                   recuperou = recuperar(dir.path(), TRestServerConfig().log());
                           }};
    instalar(zip, cfg, TRestServerConfig().log());
    // False means that the recovery found a swap under way and left it alone; an installation must
    // then still finish, as the following lines check.
    EXPECT_EQ(recuperou, std::optional<bool>(false));
    EXPECT_EQ(rodar(dir.file(QStringLiteral("Tarvelin"))), "Tarvelin 6.60");
    EXPECT_EQ(rodar(dir.file(QStringLiteral("Zededa"))), "Zededa 6.60");
    EXPECT_EQ(TempDir::read(dir.file(QStringLiteral("Manual/Ajuda.pdf"))), "%PDF manual 6.60");
    EXPECT_EQ(preparos(dir.path()), QStringList());
}
