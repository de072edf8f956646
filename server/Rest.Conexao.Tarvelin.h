#pragma once

#include "RestClient.h"

#include <QString>

#include <memory>

class InstallationSettings;
class TFDMemTable;

// Where the application server is and how to log in to it: one set for the whole program.
struct TRestServerConfig {
    QString host = QStringLiteral("localhost");
    int port = 8893;
    QString user;
    QString password;
    int timeoutSeconds = 600;
    QString caFile;

    // "https://host:port/datasnap/rest/"
    QString rootUrl() const;
    static TRestServerConfig fromSettings(const InstallationSettings& settings);
};

// One HTTPS exchange with the application server on one server class path. The client objects
// exist only during a call; nothing is kept between calls but the address.
class TRestConexaoTarvelin {
public:
    // `baseUrl` is the server class path ("TDSViewTarvelin/Tarvelin"), joined to the server root.
    explicit TRestConexaoTarvelin(const QString& baseUrl);
    ~TRestConexaoTarvelin();

    // The program's server settings; read from the installation file on first use unless set.
    static void Configure(const TRestServerConfig& config);
    static TRestServerConfig Configuration();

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
