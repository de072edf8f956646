/*
 * Runs the portal server as a child process and prepares a browser to accept its certificate. The
 * constructor issues a server certificate from the given CA, saves it and starts the process with
 * the paths. For HTTPS pages to load, confiarNoNavegador() must have been given the same CA before
 * the browser starts. requests() then parses the process's record file, so it needs the process
 * object alive.
 */
#include "PortalProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <stdexcept>

namespace {

// Does not create folders: the parent must already exist, or this throws.
void write(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

PortalProcess::PortalProcess(const CertificateFactory& ca, const QString& resultado,
                             const QStringList& extraArguments)
    : m_tls(!extraArguments.contains(QStringLiteral("--sem-tls"))) {
    // The certificate is made and passed even with "--sem-tls"; that flag only changes the scheme
    // endereco() returns.
    CertificateFactory::Options server;
    server.commonName = QStringLiteral("localhost");
    server.dnsNames = {QStringLiteral("localhost")};
    server.ipAddresses = {QStringLiteral("127.0.0.1")};
    server.serverAuth = true;
    server.clientAuth = false;
    const auto issued = ca.issue(server, "x");
    write(m_dir.filePath(QStringLiteral("server.pem")), issued.certPem);
    write(m_dir.filePath(QStringLiteral("server.key")), issued.keyPem);
    m_process = std::make_unique<StandinProcess>(
        QStringLiteral(TARVELIN_PORTAL_BIN),
        QStringList{QStringLiteral("--cert"), m_dir.filePath(QStringLiteral("server.pem")),
                    QStringLiteral("--key"), m_dir.filePath(QStringLiteral("server.key")),
                    QStringLiteral("--resultado"), resultado} +
            extraArguments,
        m_dir.filePath(QStringLiteral("pedidos.jsonl")));
}

QString PortalProcess::endereco() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

QList<QJsonObject> PortalProcess::requests() const {
    QList<QJsonObject> out;
    QFile f(m_process->recordFile());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

QString confiarNoNavegador(const CertificateFactory& ca, const QString& home) {
    const QString nssdb = QDir(home).filePath(QStringLiteral(".pki/nssdb"));
    // Also creates `home` itself when it is missing, which the write of ca.pem below relies on.
    QDir().mkpath(nssdb);
    const QString caFile = QDir(home).filePath(QStringLiteral("ca.pem"));
    write(caFile, ca.caPem());
    const QString db = QStringLiteral("sql:") + nssdb;
    // False as well when certutil is not installed or runs for more than 30 seconds.
    const auto run = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("certutil"), args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // The database must exist before the import, and the import is skipped if creating it fails.
    // The empty password avoids a prompt, and "C,," trusts the CA for issuing TLS server
    // certificates only.
    if (!run({QStringLiteral("-N"), QStringLiteral("-d"), db, QStringLiteral("--empty-password")}) ||
        !run({QStringLiteral("-A"), QStringLiteral("-d"), db, QStringLiteral("-t"), QStringLiteral("C,,"),
              QStringLiteral("-n"), QStringLiteral("ca"), QStringLiteral("-i"), caFile}))
        return QString();
    // Changed only after both steps succeed, so a failure leaves HOME as it was. The change
    // affects the whole process and the children it starts later.
    qputenv("HOME", home.toLocal8Bit());
    return home;
}
