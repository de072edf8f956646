#pragma once

#include <QByteArray>

struct PemPair {
    QByteArray certificate;
    QByteArray privateKey;
};

// A fresh RSA key and a self-signed certificate for "localhost" and 127.0.0.1, valid for a day:
// what a stand-in serves HTTPS with when no certificate is given. Throws std::runtime_error.
PemPair makeSelfSignedLocalhost();
