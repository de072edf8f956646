#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in server run as a child of the test: started on a free port of 127.0.0.1, ready when it
// prints "READY <port>" (waited for on its output, not on the clock), stopped with the object — or
// by itself when the test dies, since its standard input then closes.
class StandinProcess {
public:
    StandinProcess(const QString& program, const QStringList& arguments);
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};
