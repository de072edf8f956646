#pragma once

#include "CertificateFactory.h"
#include "StandinProcess.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The municipal NFS-e stand-in for one test: server certificate and client CA from the test's
// certificate factory, notes from notesFolder(), every request recorded, and a municipality table
// whose municipalities send their queries to this server.
class NfseProcess {
public:
    NfseProcess(const CertificateFactory& ca, const QStringList& extraArguments = {});

    int port() const { return m_process->port(); }
    QString url(const QString& path) const;
    QString notesFolder() const { return m_dir.filePath(QStringLiteral("notas")); }
    // DIR/<cnpj>/<name>.ini with a [nota] section of these keys.
    void addNote(const QString& cnpj, const QString& name, const QMap<QString, QString>& fields) const;
    // DIR/<cnpj>/resposta: erros, vazia, malformada, fault, 500 or lenta.
    void scriptAnswer(const QString& cnpj, const QString& mode) const;
    // DIR/<cnpj>/resposta.xml: the answer message itself, which the dialect carries as it carries
    // its own answers.
    void scriptMessage(const QString& cnpj, const QString& xml) const;
    // DIR/<cnpj>/resposta.bin: the whole HTTP body of the answer, sent byte for byte under the
    // dialect's media type.
    void scriptBody(const QString& cnpj, const QByteArray& bytes) const;
    // Writes a municipality table where each code uses `provider` (and `version`, when given) and
    // sends every operation to /<dialect>/<code> on this server in both environments; returns its path.
    // `extraLines` ("Key=value\n" lines) go into every municipality's section.
    QString writeTable(const QMap<int, QString>& municipalityNames, const QString& provider,
                       const QString& dialect, const QString& version = QString(),
                       const QByteArray& extraLines = {}) const;
    // Asks the stand-in to stop as a service manager would and waits for it (killed when it does not
    // end within seconds); requests() still reads the record afterwards, nothing else may be used.
    void stop() { m_process.reset(); }
    QList<QJsonObject> requests() const;
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<StandinProcess> m_process;
    QString m_recordFile;
};
