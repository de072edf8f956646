#pragma once

#include "AppServerProcess.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// A server that takes connections and never answers, until told to let go: a worker talking to it
// stays busy for as long as the test needs.
class ServidorQueSegura {
public:
    ServidorQueSegura() {
        EXPECT_TRUE(m_servidor.listen(QHostAddress::LocalHost));
        QObject::connect(&m_servidor, &QTcpServer::newConnection, &m_servidor, [this] {
            while (QTcpSocket* s = m_servidor.nextPendingConnection())
                m_conexoes << s;
        });
    }
    // The client settings that reach this server, with the application server's account.
    TRestServerConfig configuracao(const AppServerProcess& modelo) const {
        TRestServerConfig c = modelo.config();
        c.port = m_servidor.serverPort();
        return c;
    }
    qsizetype conexoes() const { return m_conexoes.size(); }
    // Drops every connection held, so the waiting client fails at once.
    void soltar() {
        for (QTcpSocket* s : std::as_const(m_conexoes))
            s->abort();
    }

private:
    QTcpServer m_servidor;
    QList<QTcpSocket*> m_conexoes;
};
