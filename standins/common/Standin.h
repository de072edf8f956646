#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>

// What every stand-in server does the same way: say it is ready, and stop when its starter goes.
namespace standin {

// Writes the port to `portFile` (when given) and prints "READY <port>" on standard output.
void announceReady(int port, const QString& portFile);

// Calls `stop` once standard input closes: a test that dies never leaves its stand-in behind.
void stopWhenStdinCloses(std::function<void()> stop);

// Writes a whole file atomically; throws std::runtime_error.
void writeFile(const QString& path, const QByteArray& data);
// Makes the folder (and its parents) when missing and leaves it open to its owner alone (0700), so
// that what is kept there is no one else's to read; false when either cannot be done.
bool makePrivateFolder(const QString& path);
QByteArray readFile(const QString& path);

// A request held for a test (--hold-until FILE): its path is noted in FILE.chegadas as it arrives,
// so the test knows the client now waits for this answer, and the call returns once the test
// creates FILE, or once `parando` says the server stops.
void holdUntilReleased(const QString& file, const std::string& path,
                       const std::function<bool()>& parando = {});

} // namespace standin
