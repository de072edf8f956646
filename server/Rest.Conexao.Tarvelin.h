#pragma once

#include "Registro.h"
#include "RestClient.h"

#include <QString>

#include <memory>

class InstallationSettings;
class TFDMemTable;

// Where the application server is, how to log in to it and where its failures are logged. The
// program builds one from the installation settings at start and hands it to every server access;
// tests build one for their stand-in.
struct TRestServerConfig {
    QString host = QStringLiteral("localhost");
    int port = 8893;
    QString user;
    QString password;
    int timeoutSeconds = 600;
    QString caFile;
    // The largest reply taken from the server, in bytes. List reads answer whole tables as JSON,
    // stored XML documents included, and the update package comes Base64-encoded in one reply:
    // those are the largest, tens of megabytes. 256 MB takes them with room to grow while a
    // runaway reply (held as bytes, text and rows, four times its size) stops well short of
    // exhausting the memory.
    qint64 limiteResposta = 256LL * 1024 * 1024;
    // Where the causes of failures that the server layer answers as text (or -1) are written;
    // none: not logged.
    std::shared_ptr<IRegistro> registro;

    // "https://host:port/datasnap/rest/"
    QString rootUrl() const;
    IRegistro& log() const { return registroOuNulo(registro); }
    static TRestServerConfig fromSettings(const InstallationSettings& settings);
};

// One HTTPS exchange with the application server on one server class path. The client objects
// exist only during a call; nothing is kept between calls but the address.
class TRestConexaoTarvelin {
public:
    // `baseUrl` is the server class path ("TDSViewTarvelin/Tarvelin"), joined to the server root of
    // `config`.
    TRestConexaoTarvelin(const TRestServerConfig& config, const QString& baseUrl);
    ~TRestConexaoTarvelin();

    const TRestServerConfig& config() const { return m_config; }

    const QString& baseUrl() const { return m_baseUrl; }

    // Each returns the reply text and throws on any failure; `lastReply()` then holds what the
    // server answered, if anything. Reads replace the rows of `dataset` with the reply's.
    QString get(TFDMemTable& dataset, const QString& sql);
    QString put(TFDMemTable& dataset, const QString& table);
    QString post(TFDMemTable& dataset, const QString& table, const QString& keyField, const QString& key);
    QString post(TFDMemTable& dataset, const QString& table, const QString& keyField1, const QString& key1,
                 const QString& keyField2, const QString& key2);
    QString delete_(TFDMemTable& dataset, const QString& table, const QString& keyField, const QString& key);
    // Reads the class path with `segments` appended and returns column "VALOR" when not empty,
    // else the reply text. Throws "[TRest][get] " + reason.
    QString getInfoPainelPrincipal(TFDMemTable& dataset, const QString& iKey);
    QString getUltimaConsulta(TFDMemTable& dataset, const QString& idEmpresa);
    // Plain read of the class path with the given path segments, no table involved.
    QString getFile(const QStringList& segments);

    const QString& lastReply() const { return m_lastReply; }

    // A path segment as it travels: SQL escapes first, then percent-encoding of the rest.
    static QString encodeSegment(const QString& text);

private:
    enum class Body { None, AllFields, AssignedFields };
    QString execute(TRESTRequestMethod method, const QString& resource, TFDMemTable* dataset, Body body);
    QString valorOrReply(TFDMemTable& dataset, const QString& resource);

    QString m_baseUrl;
    QString m_lastReply;
    TRestServerConfig m_config;
};
