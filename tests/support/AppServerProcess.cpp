#include "AppServerProcess.h"

#include <QDir>

#include <stdexcept>

AppServerProcess::AppServerProcess(const QStringList& extraArguments) {
    QDir().mkpath(documentsFolder());
    QStringList args = {QStringLiteral("--port"),       QStringLiteral("0"),
                        QStringLiteral("--cert-out"),   caFile(),
                        QStringLiteral("--documents"),  documentsFolder(),
                        QStringLiteral("--user"),       QStringLiteral("tarvelin"),
                        QStringLiteral("--password"),   QStringLiteral("segredo-de-teste"),
                        QStringLiteral("--watch-stdin")};
    args += extraArguments;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(TARVELIN_APPSERVER_BIN), args);
    if (!m_process.waitForStarted(10000))
        throw std::runtime_error("the application-server stand-in did not start");
    // Ready once it prints its port; wait on its output rather than on the clock.
    QByteArray out;
    while (!out.contains('\n')) {
        if (!m_process.waitForReadyRead(30000))
            throw std::runtime_error("the application-server stand-in did not become ready");
        out += m_process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("READY "))
        throw std::runtime_error("unexpected stand-in output: " + line.toStdString());
    m_port = line.mid(6).toInt();
}

AppServerProcess::~AppServerProcess() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

TRestServerConfig AppServerProcess::config() const {
    TRestServerConfig c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = m_port;
    c.user = QStringLiteral("tarvelin");
    c.password = QStringLiteral("segredo-de-teste");
    c.timeoutSeconds = 30;
    c.caFile = caFile();
    return c;
}

void AppServerProcess::useForClient() const {
    TRestConexaoTarvelin::Configure(config());
}
