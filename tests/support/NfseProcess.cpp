/*
 * Writes the certificates, notes and scripted answers of a municipal server into a temporary
 * folder and runs that server as a child process over them. The constructor puts the PEM files on
 * disk first, because the command line only carries their paths. After that a test steers the
 * answers through files in a subfolder per CNPJ below notesFolder(), and reads back what arrived
 * from the JSON-lines record. Addresses from url(), and so the table from writeTable(), contain
 * the port of the live process, which means both must be used before stop().
 */
#include "NfseProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <stdexcept>

namespace {

// Creates the parent folders first, since a CNPJ's subfolder does not exist until its first file
// is written. An existing file is replaced, and a failed open or short write throws.
void write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

NfseProcess::NfseProcess(const CertificateFactory& ca, const QStringList& extraArguments) {
    QDir().mkpath(notesFolder());
    CertificateFactory::Options server;
    server.commonName = QStringLiteral("localhost");
    server.dnsNames = {QStringLiteral("localhost")};
    server.ipAddresses = {QStringLiteral("127.0.0.1")};
    server.serverAuth = true;
    server.clientAuth = false;
    const auto issued = ca.issue(server, "x");
    write(m_dir.filePath(QStringLiteral("server.pem")), issued.certPem);
    write(m_dir.filePath(QStringLiteral("server.key")), issued.keyPem);
    write(caFile(), ca.caPem());
    m_process = std::make_unique<StandinProcess>(
        QStringLiteral(TARVELIN_NFSE_BIN),
        QStringList{QStringLiteral("--cert"), m_dir.filePath(QStringLiteral("server.pem")),
                    QStringLiteral("--key"), m_dir.filePath(QStringLiteral("server.key")),
                    QStringLiteral("--client-ca"), caFile(), QStringLiteral("--notes"), notesFolder()} +
            extraArguments,
        m_dir.filePath(QStringLiteral("pedidos.jsonl")));
    // Copied out of the process object because stop() destroys it, while requests() must still
    // find the record.
    m_recordFile = m_process->recordFile();
}

QString NfseProcess::url(const QString& path) const {
    // The path is substituted last, so a sequence such as %20 inside it is not taken for a
    // placeholder.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}

void NfseProcess::addNote(const QString& cnpj, const QString& name,
                          const QMap<QString, QString>& fields) const {
    QByteArray ini = "[nota]\n";
    // Keys and values are written unescaped, so a line break inside a value would begin another
    // INI line.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        ini += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    write(QDir(notesFolder()).filePath(cnpj + u'/' + name + QStringLiteral(".ini")), ini);
}

void NfseProcess::scriptAnswer(const QString& cnpj, const QString& mode) const {
    write(QDir(notesFolder()).filePath(cnpj + QStringLiteral("/resposta")), mode.toUtf8());
}

void NfseProcess::scriptMessage(const QString& cnpj, const QString& xml) const {
    write(QDir(notesFolder()).filePath(cnpj + QStringLiteral("/resposta.xml")), xml.toUtf8());
}

void NfseProcess::scriptBody(const QString& cnpj, const QByteArray& bytes) const {
    write(QDir(notesFolder()).filePath(cnpj + QStringLiteral("/resposta.bin")), bytes);
}

QString NfseProcess::writeTable(const QMap<int, QString>& municipalityNames, const QString& provider,
                                const QString& dialect, const QString& version,
                                const QByteArray& extraLines) const {
    QByteArray ini;
    for (auto it = municipalityNames.begin(); it != municipalityNames.end(); ++it) {
        const QByteArray code = QByteArray::number(it.key());
        // The code is part of the path, which lets a test see which municipality a request was
        // for: dialect "x" and code 1234567 give /x/1234567.
        const QByteArray endereco = url(u'/' + dialect + u'/' + QString::number(it.key())).toUtf8();
        ini +=
            "[" + code + "]\nNome=" + it.value().toUtf8() + "\nUF=SP\nProvedor=" + provider.toUtf8() + '\n';
        if (!version.isEmpty())
            ini += "Versao=" + version.toUtf8() + '\n';
        // Every operation defaults to the reception address of its environment.
        ini += "ProRecepcionar=" + endereco + "\nHomRecepcionar=" + endereco + "\n" + extraLines + "\n";
    }
    // The name is fixed, so a second call replaces the table written by the first.
    const QString path = m_dir.filePath(QStringLiteral("FiscalNFSeXServicos.ini"));
    write(path, ini);
    return path;
}

QList<QJsonObject> NfseProcess::requests() const {
    QList<QJsonObject> out;
    QFile f(m_recordFile);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // Splitting leaves an empty piece after the final line break, which is skipped. A line that is
    // not valid JSON still counts, as an empty object.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}
