#include "StandinProcess.h"

#include <stdexcept>

StandinProcess::StandinProcess(const QString& program, const QStringList& arguments) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments + QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                                     QStringLiteral("--watch-stdin")});
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("stand-in did not start: " + program.toStdString());
    QByteArray out;
    while (!out.contains('\n')) {
        if (!m_process.waitForReadyRead(30000))
            throw std::runtime_error("stand-in did not become ready: " + program.toStdString());
        out += m_process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("READY "))
        throw std::runtime_error("unexpected stand-in output: " + line.toStdString());
    m_port = line.mid(6).toInt();
}

StandinProcess::~StandinProcess() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
