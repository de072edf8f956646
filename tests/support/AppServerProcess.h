#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "StandinProcess.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The application-server stand-in for one test program. Extra arguments pick faults or seeds.
class AppServerProcess {
public:
    explicit AppServerProcess(const QStringList& extraArguments = {});

    int port() const { return m_process->port(); }
    QString caFile() const { return m_dir.filePath(QStringLiteral("appserver.pem")); }
    QString documentsFolder() const { return m_dir.filePath(QStringLiteral("documentos")); }
    // The requests received so far, oldest first.
    QList<QJsonObject> requests() const;
    // Runs the back office's integration at once and gives its answer: "Sucess: ..." with what it
    // did, then one "ERRO" line per queue row it had to leave.
    QString integrarBackOffice() const;
    // With --hold-dashboard: from now on the dashboard reads of `classe` (e.g.
    // "TDSViewTarvelinNFEntradaMes") for company `empresa` wait in the server until released; how
    // many of them wait now; their release. The two switches say whether the server took them.
    bool reterPainel(const QString& classe, const QString& empresa) const;
    int leiturasRetidas(const QString& classe, const QString& empresa) const;
    bool liberarPainel(const QString& classe, const QString& empresa) const;
    // With --hold, the same for table requests: `Retida::Leitura` holds the reads whose SQL holds
    // `alvo`, `Retida::Gravacao` the writes to table `alvo`.
    enum class Retida { Leitura, Gravacao };
    bool reter(Retida tipo, const QString& alvo) const;
    int retidas(Retida tipo, const QString& alvo) const;
    bool liberar(Retida tipo, const QString& alvo) const;
    // The client settings that reach this server with its account, trusting its certificate;
    // `registro` receives what the server layer logs.
    TRestServerConfig config(std::shared_ptr<IRegistro> registro = {}) const;
    // The connection to a stand-in started elsewhere (by another process), from its port and CA file.
    static TRestServerConfig configDe(int port, const QString& caFile,
                                      std::shared_ptr<IRegistro> registro = {});

private:
    // The text of the answer to a GET of `caminho`, under /datasnap/rest/.
    QString pedir(const QString& caminho) const;

    QTemporaryDir m_dir;
    std::unique_ptr<StandinProcess> m_process;
};
