#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in server run as a child of the test: started on a free port of 127.0.0.1, ready when it
// prints "READY <port>" (waited for on its output, not on the clock), stopped with the object — or
// by itself when the test dies, since its standard input then closes.
//
// Given a record file, the stand-in logs every request there. When TARVELIN_TEST_KEEP names a
// folder, the log goes to that folder instead, as "<test program>-<stand-in>-<n>.jsonl", so it
// outlives the test (n keeps the stand-ins of parallel test runs apart).
class StandinProcess {
public:
    StandinProcess(const QString& program, const QStringList& arguments,
                   const QString& recordFile = QString());
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    int port() const { return m_port; }
    // Where the stand-in records its requests; empty when it does not.
    const QString& recordFile() const { return m_recordFile; }

private:
    QProcess m_process;
    int m_port = 0;
    QString m_recordFile;
};
