/*
 * Runs the SEFAZ server as a child process whose answers are files in a folder. The constructor
 * creates that folder and the PEM files, then starts the process with their paths. Tests add or
 * replace answers with setResponse() while it runs, and requests() reads its record back as JSON
 * objects.
 */
#include "SefazProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <stdexcept>

namespace {

// Needs an existing parent folder, hence the mkpath at the start of the constructor. A failed or
// short write throws.
void write(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

SefazProcess::SefazProcess(const CertificateFactory& ca, const QStringList& extraArguments) {
    QDir().mkpath(responsesFolder());
    CertificateFactory::Options server;
    server.commonName = QStringLiteral("localhost");
    server.dnsNames = {QStringLiteral("localhost")};
    // Clients connect to the IP that url() returns, so the certificate has to cover it besides the
    // name.
    server.ipAddresses = {QStringLiteral("127.0.0.1")};
    server.serverAuth = true;
    server.clientAuth = false;
    const auto issued = ca.issue(server, "x");
    write(m_dir.filePath(QStringLiteral("server.pem")), issued.certPem);
    write(m_dir.filePath(QStringLiteral("server.key")), issued.keyPem);
    write(m_dir.filePath(QStringLiteral("ca.pem")), ca.caPem());
    m_process = std::make_unique<StandinProcess>(
        QStringLiteral(TARVELIN_SEFAZ_BIN),
        QStringList{QStringLiteral("--cert"), m_dir.filePath(QStringLiteral("server.pem")),
                    QStringLiteral("--key"), m_dir.filePath(QStringLiteral("server.key")),
                    QStringLiteral("--client-ca"), m_dir.filePath(QStringLiteral("ca.pem")),
                    QStringLiteral("--responses"), responsesFolder()} +
            extraArguments,
        m_dir.filePath(QStringLiteral("pedidos.jsonl")));
}

QString SefazProcess::url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}

// A repeated name replaces the earlier body. A name with a subfolder throws unless that folder
// already exists.
void SefazProcess::setResponse(const QString& name, const QByteArray& body) const {
    write(QDir(responsesFolder()).filePath(name), body);
}

QList<QJsonObject> SefazProcess::requests() const {
    QList<QJsonObject> out;
    QFile f(m_process->recordFile());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The empty piece after the last line break is dropped, so the list has one object per
    // recorded line.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}
