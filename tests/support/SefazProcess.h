#pragma once

#include "CertificateFactory.h"
#include "StandinProcess.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The SEFAZ stand-in for one test: its server certificate and the client CA come from the test's
// certificate factory; answers are the files the test puts in responsesFolder(); every request is
// recorded and can be read back.
class SefazProcess {
public:
    SefazProcess(const CertificateFactory& ca, const QStringList& extraArguments = {});

    int port() const { return m_process->port(); }
    QString url(const QString& path) const;
    QString responsesFolder() const { return m_dir.filePath(QStringLiteral("respostas")); }
    void setResponse(const QString& name, const QByteArray& body) const;
    // The requests received so far, oldest first.
    QList<QJsonObject> requests() const;
    // The test CA in a PEM file: what a client sets as its extra trusted CA file to reach this server.
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<StandinProcess> m_process;
};
