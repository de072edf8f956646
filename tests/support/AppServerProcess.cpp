#include "AppServerProcess.h"

#include <QDir>

AppServerProcess::AppServerProcess(const QStringList& extraArguments) {
    QDir().mkpath(documentsFolder());
    m_process = std::make_unique<StandinProcess>(
        QStringLiteral(TARVELIN_APPSERVER_BIN),
        QStringList{QStringLiteral("--cert-out"), caFile(), QStringLiteral("--documents"), documentsFolder(),
                    QStringLiteral("--user"), QStringLiteral("tarvelin"), QStringLiteral("--password"),
                    QStringLiteral("segredo-de-teste")} +
            extraArguments);
}

TRestServerConfig AppServerProcess::config(std::shared_ptr<IRegistro> registro) const {
    TRestServerConfig c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port();
    c.user = QStringLiteral("tarvelin");
    c.password = QStringLiteral("segredo-de-teste");
    c.timeoutSeconds = 30;
    c.caFile = caFile();
    c.registro = std::move(registro);
    return c;
}
