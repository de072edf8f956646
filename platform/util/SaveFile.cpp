#include "SaveFile.h"

#include "Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's file-creation mask, read without changing it (umask() can only be read by setting it,
// which would race with other threads creating files).
mode_t creationMask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                return static_cast<mode_t>(line.mid(6).trimmed().toUInt(nullptr, 8));
    }
    return 022;
}

// The names one save may take: number 1 is the name asked for, n > 1 is "base-n.suffix".
class NameForm {
public:
    NameForm(const QString& folder, const QFileInfo& info)
        : m_folder(folder)
        , m_name(info.fileName())
        , m_base(info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName())
        , m_suffix(info.completeBaseName().isEmpty() || info.suffix().isEmpty() ? QString()
                                                                                : u'.' + info.suffix()) {}

    QString key() const { return QDir(m_folder).filePath(m_name); }
    QString path(qint64 n) const {
        return QDir(m_folder).filePath(
            n == 1 ? m_name : QStringLiteral("%1-%2%3").arg(m_base, QString::number(n), m_suffix));
    }
    bool taken(qint64 n) const {
        struct stat info {};
        return ::lstat(QFile::encodeName(path(n)).constData(), &info) == 0;
    }

    // A free number above `n`, which is taken, next to a taken one: doubling the step until a free
    // number shows, then halving the interval between the last taken and that free one. A folder
    // holding k names costs about 2·log2(k) look-ups instead of k. Negative when the numbers run out.
    qint64 freeAfter(qint64 n) const {
        constexpr qint64 limit = qint64(1) << 50;
        qint64 takenAt = n;
        qint64 step = 1;
        while (taken(takenAt + step)) {
            takenAt += step;
            if (takenAt > limit)
                return -1;
            step *= 2;
        }
        qint64 freeAt = takenAt + step;
        while (freeAt - takenAt > 1) {
            const qint64 middle = takenAt + (freeAt - takenAt) / 2;
            (taken(middle) ? takenAt : freeAt) = middle;
        }
        return freeAt;
    }

private:
    QString m_folder;
    QString m_name;
    QString m_base;
    QString m_suffix;
};

// The next number to try for each name this process saved, so a folder that keeps growing (the
// exchange copies are never cleaned up) costs one try per save, not one per file already there.
// Bounded: past this many names the memory starts over, which only costs a search again.
constexpr qsizetype rememberedNames = 4096;
std::mutex namesMutex;
QHash<QString, qint64> nextNumber;

qint64 remembered(const NameForm& form) {
    qint64 n = 1;
    {
        const std::lock_guard lock(namesMutex);
        n = nextNumber.value(form.key(), 1);
    }
    // Trusted only while the number before it is still taken: a folder emptied or made anew starts
    // from the name asked for again.
    return n > 1 && form.taken(n - 1) ? n : 1;
}

void remember(const QString& key, qint64 next) {
    const std::lock_guard lock(namesMutex);
    if (nextNumber.size() >= rememberedNames && !nextNumber.contains(key))
        nextNumber.clear();
    qint64& slot = nextNumber[key];
    slot = std::max(slot, next);
}

std::atomic<std::uint64_t> syncs{0};
std::atomic<std::uint64_t> tries{0};

// Every sync asked of the disk goes through here, so that tests can count them.
bool syncData(int fd) {
    ++syncs;
    return ::fdatasync(fd) == 0;
}

// The folders holding files saved with Sincronia::Adiada and not yet synced, of every thread.
std::mutex dueMutex;
QSet<QString> dueFolders;

void due(const QString& folder) {
    const std::lock_guard lock(dueMutex);
    dueFolders.insert(folder);
}

// The simulated power cut's record: each file saved while it is armed, and whether its bytes were
// synced.
struct RegistroDoCorte {
    std::mutex mutex;
    bool armado = false;
    QHash<QString, bool> sincronizado;
    std::function<void(const QString&)> aposGravar;
};

RegistroDoCorte& registroDoCorte() {
    static RegistroDoCorte r;
    return r;
}

// Records one save and calls the test's hook, which may stop the run there.
void gravado(const QString& path, bool sincronizado) {
    RegistroDoCorte& r = registroDoCorte();
    std::function<void(const QString&)> gancho;
    {
        const std::lock_guard lock(r.mutex);
        if (!r.armado)
            return;
        r.sincronizado[QFileInfo(path).absoluteFilePath()] = sincronizado;
        gancho = r.aposGravar;
    }
    if (gancho)
        gancho(path);
}

// Everything saved so far reached the disk.
void tudoSincronizado() {
    RegistroDoCorte& r = registroDoCorte();
    const std::lock_guard lock(r.mutex);
    for (auto it = r.sincronizado.begin(); it != r.sincronizado.end(); ++it)
        it.value() = true;
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The whole content in a temporary file beside `path`, with `mode`; synced when asked. The
// temporary file is removed when it goes out of scope unless renamed away.
void writeTemporary(QTemporaryFile& temp, const QString& path, const QByteArray& data, mode_t mode,
                    Sincronia sincronia) {
    if (!temp.open() || ::fchmod(temp.handle(), mode) != 0 || temp.write(data) != data.size() ||
        !temp.flush() || (sincronia == Sincronia::Imediata && !syncData(temp.handle())))
        throw Exception(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, temp.errorString()));
}

// Whether the file systems met so far refuse a rename that must not replace (some network ones do);
// from the first refusal on, names are given by a hard link instead.
std::atomic<bool> noReplaceRefused{false};

// Gives the temporary file `from` the name `to` only if `to` is free; false with errno EEXIST when
// it is taken. A rename that refuses to replace does it in one call; a hard link, then removing the
// temporary name, is the fallback where the file system has no such rename.
bool giveName(const QByteArray& from, const QByteArray& to) {
    ++tries;
    if (!noReplaceRefused) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        noReplaceRefused = true;
    }
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

QString createdFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(folder));
    return folder;
}

} // namespace

void saveFileAtomically(const QString& path, const QByteArray& data, Sincronia sincronia) {
    // A link is written through, as an editor would: the file it names gets the new content.
    const QFileInfo asked(path);
    const QString target = asked.isSymLink() ? asked.symLinkTarget() : path;
    const QString folder = createdFolder(target);
    // A file replaced keeps its permissions; a new one gets those any new file would.
    struct stat old {};
    const mode_t mode = ::stat(QFile::encodeName(target).constData(), &old) == 0 ? (old.st_mode & 07777)
                                                                                 : (0666 & ~creationMask());
    QTemporaryFile temp(QDir(folder).filePath(QStringLiteral(".gravando-XXXXXX")));
    writeTemporary(temp, path, data, mode, sincronia);
    // The rename replaces the old file in one step: a reader sees the old content or the new.
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, systemError()));
    temp.setAutoRemove(false);
    if (sincronia == Sincronia::Adiada)
        due(folder);
    gravado(target, sincronia == Sincronia::Imediata);
}

QString saveNewFileAtomically(const QString& path, const QByteArray& data, Sincronia sincronia) {
    const QFileInfo info(path);
    const QString folder = createdFolder(path);
    // The whole content goes to a temporary file first; it then takes its name only if the name is
    // free, which the system decides in one step, so no check-then-write race can replace a file.
    QTemporaryFile temp(QDir(folder).filePath(QStringLiteral(".gravando-XXXXXX")));
    // A temporary file is private; the saved one gets the permissions any new file would.
    writeTemporary(temp, path, data, 0666 & ~creationMask(), sincronia);
    if (sincronia == Sincronia::Adiada)
        due(folder);
    const NameForm form(folder, info);
    const QByteArray source = QFile::encodeName(temp.fileName());
    for (qint64 n = remembered(form);;) {
        const QString candidate = form.path(n);
        if (giveName(source, QFile::encodeName(candidate))) {
            temp.setAutoRemove(false); // renamed away, or linked and removed already
            remember(form.key(), n + 1);
            gravado(candidate, sincronia == Sincronia::Imediata);
            return candidate;
        }
        if (errno != EEXIST)
            throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                                .arg(candidate, QString::fromLocal8Bit(std::strerror(errno))));
        n = form.freeAfter(n);
        if (n < 0)
            throw Exception(
                QStringLiteral("Não foi possível gravar o arquivo %1: não há nome livre na pasta.")
                    .arg(path));
    }
}

void saveFilePrivately(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(folder));
    // A temporary file is created owner-only; the rename keeps its mode and replaces the old file in
    // one step.
    QTemporaryFile temp(QDir(folder).filePath(QStringLiteral(".gravando-XXXXXX")));
    writeTemporary(temp, path, data, 0600, Sincronia::Imediata);
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    temp.setAutoRemove(false);
    gravado(path, true);
}

void sincronizar() {
    QSet<QString> folders;
    {
        const std::lock_guard lock(dueMutex);
        folders.swap(dueFolders);
    }
    // A file system syncs whole: one call for every folder on it, whatever the number of files.
    QSet<dev_t> synced;
    for (auto it = folders.begin(); it != folders.end();) {
        const QByteArray folder = QFile::encodeName(*it);
        struct stat info {};
        if (::stat(folder.constData(), &info) == 0 && synced.contains(info.st_dev)) {
            it = folders.erase(it);
            continue;
        }
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool ok = fd >= 0;
        if (ok) {
            ++syncs;
            ok = ::syncfs(fd) == 0;
        }
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        // A folder removed since took its files with it: nothing of it is left to sync.
        if (!ok && fd < 0 && error == ENOENT) {
            it = folders.erase(it);
            continue;
        }
        if (!ok) {
            // What is not yet known to be on the disk stays due.
            const std::lock_guard lock(dueMutex);
            dueFolders.unite(folders);
            errno = error;
            throw Exception(QStringLiteral("Não foi possível gravar no disco os arquivos da pasta %1: %2")
                                .arg(*it, systemError()));
        }
        synced.insert(info.st_dev);
        it = folders.erase(it);
    }
    tudoSincronizado();
}

std::uint64_t sincronizacoesFeitas() {
    return syncs.load();
}

std::uint64_t nomesTentados() {
    return tries.load();
}

bool arquivoInteiro(const QString& path) {
    return lerArquivoInteiro(path).has_value();
}

std::optional<QByteArray> lerArquivoInteiro(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray conteudo = f.readAll();
    if (conteudo.isEmpty())
        return std::nullopt;
    if (!path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        return conteudo;
    // Cut short, a document loses its end: its root element is never closed.
    QXmlStreamReader leitor(conteudo);
    bool raiz = false;
    while (!leitor.atEnd()) {
        if (leitor.readNext() == QXmlStreamReader::StartElement)
            raiz = true;
    }
    if (!raiz || leitor.hasError())
        return std::nullopt;
    return conteudo;
}

namespace CorteSimulado {

void armar(std::function<void(const QString& path)> aposGravar) {
    RegistroDoCorte& r = registroDoCorte();
    const std::lock_guard lock(r.mutex);
    r.armado = true;
    r.sincronizado.clear();
    r.aposGravar = std::move(aposGravar);
}

QStringList cortar() {
    RegistroDoCorte& r = registroDoCorte();
    QStringList perdidos;
    {
        const std::lock_guard lock(r.mutex);
        for (auto it = r.sincronizado.cbegin(); it != r.sincronizado.cend(); ++it)
            if (!it.value())
                perdidos << it.key();
        r.armado = false;
        r.sincronizado.clear();
        r.aposGravar = nullptr;
    }
    // What the disk never received: the name may have reached it, the bytes did not.
    for (const QString& caminho : perdidos) {
        QFile f(caminho);
        if (f.exists())
            f.resize(0);
    }
    perdidos.sort();
    return perdidos;
}

void desarmar() {
    RegistroDoCorte& r = registroDoCorte();
    const std::lock_guard lock(r.mutex);
    r.armado = false;
    r.sincronizado.clear();
    r.aposGravar = nullptr;
}

} // namespace CorteSimulado
