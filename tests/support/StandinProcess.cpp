/*
 * Starts a server program as a child process, learns its port from its first line of output and
 * ends it in the destructor. The constructor returns only once that line has been read, so port()
 * can be used at once; a failed start, a silent child or another first line throws.
 */
#include "StandinProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

// A new, empty file in the keep folder, named after the test program and the stand-in; the first
// free number wins, and creating it exclusively settles races between parallel test programs.
QString keptRecord(const QString& folder, const QString& program) {
    QDir().mkpath(folder);
    const QString test = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString standin = QFileInfo(program).completeBaseName();
    // A number already taken leads to the next one. When opening fails and no such file exists,
    // the cause is something else, such as the folder, and retrying would never end.
    for (int n = 1;; ++n) {
        const QString path =
            QDir(folder).filePath(QStringLiteral("%1-%2-%3.jsonl")
                                      .arg(test.isEmpty() ? QStringLiteral("teste") : test, standin)
                                      .arg(n));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QFileInfo(path).absoluteFilePath();
        if (!f.exists())
            throw std::runtime_error("cannot create " + path.toStdString());
    }
}

} // namespace

StandinProcess::StandinProcess(const QString& program, const QStringList& arguments,
                               const QString& recordFile)
    : m_recordFile(recordFile) {
    const QString keep = qEnvironmentVariable("TARVELIN_TEST_KEEP");
    // The keep folder only redirects a record the caller asked for; it does not turn recording on.
    if (!m_recordFile.isEmpty() && !keep.isEmpty())
        m_recordFile = keptRecord(keep, program);
    QStringList all = arguments;
    if (!m_recordFile.isEmpty())
        all << QStringLiteral("--record") << m_recordFile;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, all + QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                               QStringLiteral("--watch-stdin")});
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("stand-in did not start: " + program.toStdString());
    // The line may arrive in pieces, so output is gathered up to the newline. The 30 seconds apply
    // to each wait, not to the total.
    QByteArray out;
    while (!out.contains('\n')) {
        if (!m_process.waitForReadyRead(30000))
            throw std::runtime_error("stand-in did not become ready: " + program.toStdString());
        out += m_process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("READY "))
        throw std::runtime_error("unexpected stand-in output: " + line.toStdString());
    // Skips the six characters of "READY ", so "READY 40123" gives 40123.
    m_port = line.mid(6).toInt();
}

StandinProcess::~StandinProcess() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
