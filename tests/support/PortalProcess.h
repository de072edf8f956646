#pragma once

#include "CertificateFactory.h"
#include "StandinProcess.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The portal stand-in for one test: its server certificate is issued by the CA given (the browser
// trusts it only when that CA is in its certificate database); every request is recorded.
class PortalProcess {
public:
    PortalProcess(const CertificateFactory& ca, const QString& resultado,
                  const QStringList& extraArguments = {});

    int port() const { return m_process->port(); }
    // "https://127.0.0.1:<port>": the host part of the installation's portal and maker settings
    // ("http://…" for a stand-in started with "--sem-tls").
    QString endereco() const;
    // The requests received so far, oldest first.
    QList<QJsonObject> requests() const;

private:
    bool m_tls;
    QTemporaryDir m_dir;
    std::unique_ptr<StandinProcess> m_process;
};

// A certificate database for the browser holding `ca`, in a fresh HOME that this process then uses
// (the browser reads the database from HOME when it starts, so call it before the first page).
// Returns the HOME folder; empty when certutil failed.
QString confiarNoNavegador(const CertificateFactory& ca, const QString& home);
