#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// What every stand-in server does the same way: say it is ready, and stop when its starter goes.
namespace standin {

// Writes the port to `portFile` (when given) and prints "READY <port>" on standard output.
void announceReady(int port, const QString& portFile);

// Calls `stop` once standard input closes: a test that dies never leaves its stand-in behind.
void stopWhenStdinCloses(std::function<void()> stop);

// Writes a whole file atomically; throws std::runtime_error.
void writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

} // namespace standin
