#pragma once

// The small REST client the server-access classes are written against: a client on a base
// address with an authenticator, a request bound to client and response, and an adapter that
// loads a JSON reply into an in-memory table.

#include "HttpClient.h"

#include <QByteArray>
#include <QString>

class TFDMemTable;

class ERESTException : public Exception {
public:
    using Exception::Exception;
};

class THTTPBasicAuthenticator {
public:
    THTTPBasicAuthenticator(QString username, QString password)
        : Username(std::move(username))
        , Password(std::move(password)) {}
    QString Username;
    QString Password;
};

class TRESTClient {
public:
    explicit TRESTClient(QString baseURL)
        : BaseURL(std::move(baseURL)) {}
    QString BaseURL;
    const THTTPBasicAuthenticator* Authenticator = nullptr;
    QString CaFile; // extra trusted CA certificates (PEM)
    int ConnectTimeout = 30000;
};

class TRESTResponse {
public:
    QByteArray RawBytes;
    int StatusCode = 0;
    QString StatusText;
    QString Content() const { return QString::fromUtf8(RawBytes); }
};

enum class TRESTRequestMethod { rmGET, rmPOST, rmPUT, rmDELETE };

class TRESTRequest {
public:
    TRESTRequest(TRESTClient& client, TRESTResponse& response)
        : m_client(client)
        , m_response(response) {}

    TRESTRequestMethod Method = TRESTRequestMethod::rmGET;
    // Path below the client's base address, its segments already percent-encoded.
    QString Resource;
    int Timeout = 0; // milliseconds; 0: no limit
    // The largest reply taken, in bytes; a larger one is cut off and fails.
    qint64 MaxResponseBytes = HttpRequest::defaultMaxBodyBytes;
    // Set from another thread to abandon the exchange; it then fails as a transport failure.
    const std::atomic<bool>* Cancel = nullptr;

    void AddBody(const QByteArray& body, const QByteArray& contentType);
    QString FullURL() const;
    // Performs the exchange and fills the response. Throws ERESTException when the server cannot
    // be reached or answers with an error status (the response then holds what it answered).
    void Execute();

private:
    TRESTClient& m_client;
    TRESTResponse& m_response;
    QByteArray m_body;
    QByteArray m_contentType;
};

class TRESTResponseDataSetAdapter {
public:
    TRESTResponseDataSetAdapter(const TRESTResponse& response, TFDMemTable& dataset)
        : m_response(response)
        , m_dataset(dataset) {}
    // Replaces the table's rows with those of the reply.
    void UpdateDataSet();

private:
    const TRESTResponse& m_response;
    TFDMemTable& m_dataset;
};
