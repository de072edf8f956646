#include "Standin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <chrono>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace standin {

void writeFile(const QString& path, const QByteArray& data) {
    QSaveFile f(path);
    // The data goes to a temporary file that commit() renames over the target; a short write stops
    // before that and leaves the old file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
}

bool makePrivateFolder(const QString& path) {
    return !path.isEmpty() && QDir().mkpath(path) &&
           QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void announceReady(int port, const QString& portFile) {
    // The file comes first, so whoever has seen READY can already read the port from it.
    if (!portFile.isEmpty())
        writeFile(portFile, QByteArray::number(port));
    std::cout << "READY " << port << std::endl;
}

void stopWhenStdinCloses(std::function<void()> stop) {
    std::thread([stop = std::move(stop)] {
        char buffer[256];
        // Input is discarded; 0 (end) or -1 (error) ends the loop.
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        stop();
    }).detach();
}

void holdUntilReleased(const QString& file, const std::string& path, const std::function<bool()>& parando) {
    {
        // One line per request, whole, however many arrive at once.
        static std::mutex appendMutex;
        const std::lock_guard lock(appendMutex);
        QFile arrivals(file + QStringLiteral(".chegadas"));
        if (arrivals.open(QIODevice::Append))
            arrivals.write(QByteArray::fromStdString(path) + '\n');
    }
    // An empty `parando` is not called: the file alone then ends the wait.
    while (!QFileInfo::exists(file) && !(parando && parando()))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace standin
