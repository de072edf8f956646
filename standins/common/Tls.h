#pragma once

#include <QString>

namespace httplib {
struct Request;
}

namespace standin {

// The OpenSSL protocol version of a "--tls-min"/"--tls-max" value ("1.2" or "1.3").
int tlsVersion(const QString& value);

// The subject of the client certificate a request came with (one line); empty without one.
QString peerSubject(const httplib::Request& req);

} // namespace standin
