#pragma once

#include "Exception.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>

// A transport failure: no connection, TLS refused, time-out, broken reply.
class ENetError : public Exception {
public:
    using Exception::Exception;
};

struct HttpRequest {
    QByteArray method = "GET";
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Basic authentication; sent only over the verified connection.
    QString user;
    QString password;
    int connectTimeoutMs = 30000;
    int totalTimeoutMs = 0; // 0: no limit
    // PEM file of CA certificates trusted besides the system's.
    QString caFile;
    QString proxy;
    // Set from another thread to abandon the exchange.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
    long status = 0;
    QByteArray reason;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// The one HTTP engine of the program, over libcurl: TLS 1.2 at least, the server's certificate
// always verified (system bundle plus the optional CA file), redirects not followed. Any HTTP status
// is a response; only transport failures throw ENetError, with a Portuguese message.
HttpResponse performHttp(const HttpRequest& request);
