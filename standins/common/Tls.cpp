/*
 * Turns TLS option text and OpenSSL's peer data into plain values, with an empty string for a
 * request without a TLS session or client certificate.
 */
#include "Tls.h"

#include "OpenSslOwners.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace standin {

int tlsVersion(const QString& value) {
    // Any text other than exactly "1.3" gives TLS 1.2.
    return value == QLatin1String("1.3") ? TLS1_3_VERSION : TLS1_2_VERSION;
}

QString peerSubject(const httplib::Request& req) {
    if (!req.ssl)
        return QString();
    const ossl::CertPtr peer(SSL_get1_peer_certificate(req.ssl));
    if (!peer)
        return QString();
    char buf[512];
    X509_NAME_oneline(X509_get_subject_name(peer.get()), buf, sizeof buf);
    return QString::fromUtf8(buf);
}

} // namespace standin
