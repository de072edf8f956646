#pragma once

#include "Rest.Conexao.Tarvelin.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The application-server stand-in, run for one test program: started on a free port of
// 127.0.0.1, ready when it says so, stopped with the object. Extra arguments pick faults or seeds.
class AppServerProcess {
public:
    explicit AppServerProcess(const QStringList& extraArguments = {});
    ~AppServerProcess();

    int port() const { return m_port; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("appserver.pem")); }
    QString documentsFolder() const { return m_dir.filePath(QStringLiteral("documentos")); }
    // The client settings that reach this server with its account.
    TRestServerConfig config() const;
    // Points every new server connection of this process at this server.
    void useForClient() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};
