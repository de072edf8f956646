#pragma once

#include "Exception.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>

class CertificateWithKey;

// A transport failure: no connection, TLS refused, time-out, broken reply.
class ENetError : public Exception {
public:
    enum class Kind {
        Resolve,
        Connect,
        Timeout,
        Tls,
        ServerCertificate,
        ClientCertificate,
        Reset,
        Aborted,
        // The answer passed the size the caller allows (declared or as it arrived): the transfer
        // was stopped and nothing of the body is handed back.
        TooLarge,
        Other
    };

    ENetError(Kind kind, bool connected, QString message)
        : Exception(std::move(message))
        , m_kind(kind)
        , m_connected(connected) {}

    Kind kind() const { return m_kind; }
    // The connection was open when it failed (the request was sent or being sent).
    bool connected() const { return m_connected; }

private:
    Kind m_kind;
    bool m_connected;
};

enum class TlsVersions {
    Tls12Only,    // exactly TLS 1.2
    Tls12OrLater, // TLS 1.2 or 1.3
};

struct HttpRequest {
    QByteArray method = "GET";
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Basic authentication; sent only over the verified connection (refused for a plain http address).
    QString user;
    QString password;
    int connectTimeoutMs = 30000;
    int totalTimeoutMs = 0; // 0: no limit
    // The exchange fails when nothing arrives for this long (0: no such limit).
    int stallTimeoutMs = 0;
    TlsVersions tls = TlsVersions::Tls12OrLater;
    // Presented to a server that asks for a client certificate; taken from memory. Refused for a
    // plain http address.
    const CertificateWithKey* clientCertificate = nullptr;
    // PEM file of CA certificates trusted besides the system's.
    QString caFile;
    QString proxy;
    QString proxyUser;
    QString proxyPassword;
    // Set from another thread to abandon the exchange.
    const std::atomic<bool>* cancel = nullptr;
    // A second such flag, for a caller with two reasons to abandon it (its own and the stop request
    // of the work it runs for).
    const std::atomic<bool>* cancelAlso = nullptr;
    // The largest answer body the caller takes, in bytes. A body declared larger is refused before
    // any of it is read, and one that grows past it is cut off there; either ends in ENetError
    // TooLarge. Every call is bounded: callers that expect more than this default say so.
    static constexpr qint64 defaultMaxBodyBytes = 16LL * 1024 * 1024;
    qint64 maxBodyBytes = defaultMaxBodyBytes;
};

// "32 MB" for whole mebibytes, else the number of bytes: the size in the cut-off messages.
QString describeSize(qint64 bytes);

struct HttpResponse {
    long status = 0;
    QByteArray reason;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// The one HTTP engine of the program, over libcurl: TLS 1.2 at least, the server's certificate
// always verified (system bundle plus the optional CA file), redirects not followed, credentials and
// client certificates never sent to a plain http address. Any HTTP status is a response; only
// transport failures (and such a refusal, before anything is sent) throw ENetError, with a
// Portuguese message.
HttpResponse performHttp(const HttpRequest& request);

// While one of these lives on a thread, that thread's calls keep their connections open for the
// next call to the same peer (a long run of calls, such as a consultation, saves a TLS handshake per
// call); when the last one ends the connections are closed. Outside such a scope every call has a
// connection of its own. Bounding the kept connections by a scope closes them while the TLS library
// is still whole: a pool thread's leftovers would otherwise be freed at process exit, racing its
// clean-up.
class ReusoDeConexoes {
public:
    ReusoDeConexoes();
    ~ReusoDeConexoes();
    ReusoDeConexoes(const ReusoDeConexoes&) = delete;
    ReusoDeConexoes& operator=(const ReusoDeConexoes&) = delete;
};
