#pragma once

#include "StandinProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The SMTP sink for one test: STARTTLS with the certificate it makes itself (written where the
// client can trust it), one account, an optional fault; the messages it took are read back as files.
class SmtpProcess {
public:
    static constexpr const char* user() { return "envio@tarvelin.test"; }
    static constexpr const char* password() { return "s3nh@-SMTP"; }

    explicit SmtpProcess(const QString& fault = QString());

    int port() const { return m_process->port(); }
    QString caFile() const { return m_dir.filePath(QStringLiteral("smtp-cert.pem")); }
    QString outFolder() const { return m_dir.filePath(QStringLiteral("mensagens")); }
    // The messages stored so far, oldest first, each with its envelope lines on top.
    QList<QByteArray> messages() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<StandinProcess> m_process;
};
