#include "SaveFile.h"

#include "Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

} // namespace

void saveFileAtomically(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(info.absolutePath()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw Exception(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, file.errorString()));
}

QString saveNewFileAtomically(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(folder));
    // The whole content goes to a temporary file first; a hard link then gives it its name only if the
    // name is free, which the system decides in one step, so no check-then-write race can replace a file.
    QTemporaryFile temp(QDir(folder).filePath(QStringLiteral(".gravando-XXXXXX")));
    // A temporary file is private; the saved one gets the permissions any new file would.
    if (!temp.open() || ::fchmod(temp.handle(), 0666 & ~creationMask()) != 0 ||
        temp.write(data) != data.size() || !temp.flush() || ::fsync(temp.handle()) != 0)
        throw Exception(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, temp.errorString()));
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString suffix = info.completeBaseName().isEmpty() ? QString() : info.suffix();
    const QByteArray source = QFile::encodeName(temp.fileName());
    for (int n = 1; n <= 100000; ++n) {
        QString name = n == 1 ? info.fileName() : QStringLiteral("%1-%2").arg(base).arg(n);
        if (n > 1 && !suffix.isEmpty())
            name += u'.' + suffix;
        const QString candidate = QDir(folder).filePath(name);
        if (::link(source.constData(), QFile::encodeName(candidate).constData()) == 0)
            return candidate; // the temporary name goes when `temp` does
        if (errno != EEXIST)
            throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                                .arg(candidate, QString::fromLocal8Bit(std::strerror(errno))));
    }
    throw Exception(
        QStringLiteral("Não foi possível gravar o arquivo %1: não há nome livre na pasta.").arg(path));
}

void saveFilePrivately(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(folder));
    // A temporary file is created owner-only; the rename keeps its mode and replaces the old file in
    // one step.
    QTemporaryFile temp(QDir(folder).filePath(QStringLiteral(".gravando-XXXXXX")));
    if (!temp.open() || ::fchmod(temp.handle(), 0600) != 0 || temp.write(data) != data.size() ||
        !temp.flush() || ::fsync(temp.handle()) != 0)
        throw Exception(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, temp.errorString()));
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    temp.setAutoRemove(false);
}
