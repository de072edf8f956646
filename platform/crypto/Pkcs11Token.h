#pragma once

#include "Pkcs12.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Certificates whose keys live on a token or smart card (A3), reached through the PKCS#11 module
// the installation names, called through its own function list. The key never leaves the token: the
// certificate handed back signs and serves TLS through it. A module is loaded and initialised once
// per run and stays loaded, so that the PIN entered on a token holds for every later use until it is
// logged out. Each slot with a token has one session, kept for as long as its token stays: only a
// token found gone (or put in, taken out or changed) gets a new one, as the session and key handles
// opened before never work again, and the one it replaces is closed. Looking for certificates opens
// no further session, however often it is done, and no call waits for a slot that does not answer:
// one slot's failure never touches another token's session, login or certificates.
class Pkcs11Token {
public:
    enum class Error {
        None,
        ModuleNotLoaded,     // the module file is missing, is no PKCS#11 module, or does not list its slots
        CertificateNotFound, // no token present holds a certificate with that serial
        PinMissing,          // the token asks for a PIN and none was given
        PinIncorrect,
        PinLocked,
        KeyNotFound, // the certificate is there, its private key is not
        Other,
    };

    // The DER certificates of every token present in the module.
    static QList<QByteArray> certificates(const QString& modulePath, Error& error);

    // The certificate with that serial (as CertificateWithKey::serialHex gives it) with its key. The
    // PIN logs in to the token unless it is logged in already; once it is, the token's one PIN is
    // known, and another PIN is PinIncorrect without reaching the token (no PIN keeps the login). On
    // any failure nothing is returned and `error` says why. The slots are listed afresh each time,
    // so a token put back or plugged in since is found.
    static std::optional<CertificateWithKey> open(const QString& modulePath, const QString& serialHex,
                                                  const QByteArray& pin, Error& error);

    // Whether a token present in the module still holds that certificate: false once the token or
    // card was pulled out (or no longer answers), and when the module cannot be loaded.
    static bool holds(const QString& modulePath, const QString& serialHex);

    // Tells that the token holding that certificate was found gone (its key answered as
    // saysTokenGone says): a card pulled and put back, or a reset reader, keeps the session and key
    // handles opened before invalid, so the next use of the module closes that slot's session and
    // opens a new one, and the next open() logs in again and finds the key again. Keys handed out
    // before then no longer sign: they answer as keys of a token gone, so their holders load them
    // again. Without a serial (or one never opened in this run) every token of the module is taken
    // as gone.
    static void forget(const QString& modulePath, const QString& serialHex = QString());

    // Whether an OpenSSL error code, queued by a failed use of a token's key, carries a PKCS#11 return
    // value that says the key never signs again as it was opened, whatever its module still lists:
    // its device removed or in error, the token not present, the session closed or its handle
    // invalid, the key's object handle invalid (a card pulled out, or pulled and put back, a reader
    // reset), or the token logged out (by the unloading of another of its certificates). Its
    // certificate is loaded again, as that of a token found gone.
    static bool saysTokenGone(unsigned long opensslError);

    // Logs out of the token that holds that certificate, forgetting the PIN entered; nothing when it
    // is not logged in or not present.
    static void logout(const QString& modulePath, const QString& serialHex);
};
