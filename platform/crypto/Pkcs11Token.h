#pragma once

#include "Pkcs12.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Certificates whose keys live on a token or smart card (A3), reached through the PKCS#11 module
// the installation names. The key never leaves the token: the certificate handed back signs and
// serves TLS through it. A module is loaded once per run and stays loaded, so that the PIN entered
// on a token holds for every later use until it is logged out. Each slot is reached through one
// slot object, with its sessions and login, for as long as its token stays: only a token found gone
// (or put in, taken out or changed) gets a new one, as the sessions and key handles opened before
// never work again; the sessions of the one it replaces are closed once no key opened through it
// is held. Looking for certificates opens no further session, however often it is done.
class Pkcs11Token {
public:
    enum class Error {
        None,
        ModuleNotLoaded,     // the module file is missing or is no PKCS#11 module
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
    // PIN logs in to the token unless it is logged in already; on any failure nothing is returned
    // and `error` says why. A certificate not in the slots as listed is looked for once more in the
    // slots listed again when a token was found gone or the module tells of other tokens than those
    // listed, so a token put back or plugged in since is found.
    static std::optional<CertificateWithKey> open(const QString& modulePath, const QString& serialHex,
                                                  const QByteArray& pin, Error& error);

    // Whether a token present in the module still holds that certificate: false once the token or
    // card was pulled out (or no longer answers), and when the module cannot be loaded.
    static bool holds(const QString& modulePath, const QString& serialHex);

    // Tells that the token holding that certificate was found gone (its key answered as
    // saysTokenGone says): a card pulled and put back, or a reset reader, keeps the sessions and key
    // handles opened before invalid, so the next use of the module reaches that token's slot through
    // a new slot object, and the next open() logs in with a new session and finds the key again.
    // Keys already handed out stay as they are. Without a serial (or one never opened in this run)
    // every token of the module is taken as gone.
    static void forget(const QString& modulePath, const QString& serialHex = QString());

    // Whether an OpenSSL error code, queued by a failed use of a token's key, carries a PKCS#11 return
    // value that says the token is gone for this run whatever its module still lists: its device
    // removed or in error, the token not present, the session closed or its handle invalid, the
    // key's object handle invalid (a card pulled out, or pulled and put back, a reader reset).
    static bool saysTokenGone(unsigned long opensslError);

    // Logs out of the token that holds that certificate, forgetting the PIN entered, whichever slot
    // object of its slot the login was made through; nothing when it is not logged in or not present.
    static void logout(const QString& modulePath, const QString& serialHex);
};
