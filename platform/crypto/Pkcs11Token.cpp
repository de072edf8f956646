#include "Pkcs11Token.h"

#include "OpenSslOwners.h"

#include <libp11.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

namespace {

// PKCS#11 return values that decide which message a failed login gets.
constexpr unsigned long ckrPinIncorrect = 0xA0;
constexpr unsigned long ckrPinInvalid = 0xA1;
constexpr unsigned long ckrPinLenRange = 0xA2;
constexpr unsigned long ckrPinLocked = 0xA4;
constexpr unsigned long ckrUserAlreadyLoggedIn = 0x100;

// PKCS#11 return values after which a token's key never signs again in this run: the handles the
// key was opened with are gone with the session or the device.
constexpr unsigned long ckrTokenGone[] = {
    0x30, // CKR_DEVICE_ERROR
    0x32, // CKR_DEVICE_REMOVED
    0x82, // CKR_OBJECT_HANDLE_INVALID
    0xB0, // CKR_SESSION_CLOSED
    0xB3, // CKR_SESSION_HANDLE_INVALID
    0xE0, // CKR_TOKEN_NOT_PRESENT
};

struct Module {
    PKCS11_CTX* ctx = nullptr;
    PKCS11_SLOT* slots = nullptr;
    unsigned int count = 0;
    // A token of the module was found gone: the sessions, login and key handles held in the slots
    // listed so far stay dead even once the token answers again (a card pulled and put back, a
    // reader reset), so the slots are listed afresh before the next use.
    bool stale = false;
};

// A module is never unloaded: finalising it would end the sessions (and the login) of every
// certificate still using it, and unloading at process exit races the TLS library's own clean-up.
std::mutex modulesMutex;
std::map<QString, Module*>& modules() {
    static auto* m = new std::map<QString, Module*>;
    return *m;
}

// Lists the module's slots, with their tokens, in place of the list held so far. That list is left
// allocated, never released: keys handed out from it still refer to its objects (and are freed only
// by their last user), and releasing it would close every session of its slots, those of the fresh
// list included. It is a few hundred bytes for each time a token was found gone or a certificate
// looked for was missing.
void listSlots(Module& m) {
    m.slots = nullptr;
    m.count = 0;
    if (PKCS11_enumerate_slots(m.ctx, &m.slots, &m.count) != 0) {
        m.slots = nullptr;
        m.count = 0;
    }
    ERR_clear_error();
    m.stale = false;
}

// The module at that path, loaded on first use; null when it cannot be loaded. `listedNow` tells
// whether its slots were listed by this call. Holds modulesMutex.
Module* moduleAt(const QString& path, bool* listedNow = nullptr) {
    if (listedNow)
        *listedNow = false;
    auto& all = modules();
    const QString key = QFileInfo(path).absoluteFilePath();
    // The module stays loaded; only its slots are listed again, once a token was found gone, so that
    // a token put back (or plugged in later) opens with new sessions and key handles.
    if (auto it = all.find(key); it != all.end()) {
        if (it->second->stale) {
            listSlots(*it->second);
            if (listedNow)
                *listedNow = true;
        }
        return it->second;
    }
    if (path.isEmpty() || !QFileInfo(key).isFile())
        return nullptr;
    std::unique_ptr<PKCS11_CTX, ossl::Deleter<PKCS11_CTX, PKCS11_CTX_free>> ctx(PKCS11_CTX_new());
    if (!ctx)
        return nullptr;
    if (PKCS11_CTX_load(ctx.get(), QFile::encodeName(key).constData()) != 0) {
        ERR_clear_error();
        return nullptr;
    }
    auto* m = new Module;
    m->ctx = ctx.release();
    listSlots(*m);
    all.emplace(key, m);
    if (listedNow)
        *listedNow = true;
    return m;
}

QByteArray derOf(const X509* cert) {
    return ossl::encoded(cert, i2d_X509);
}

// Calls visit(slot, cert) for every certificate of every token present, until it returns true.
template <typename Visit>
bool eachCertificate(Module& m, Visit visit) {
    for (unsigned int i = 0; i < m.count; ++i) {
        PKCS11_SLOT* slot = &m.slots[i];
        if (!slot->token || !slot->token->initialized)
            continue;
        PKCS11_CERT* certs = nullptr;
        unsigned int n = 0;
        if (PKCS11_enumerate_certs(slot->token, &certs, &n) != 0) {
            ERR_clear_error();
            continue;
        }
        for (unsigned int c = 0; c < n; ++c)
            if (certs[c].x509 && visit(slot, &certs[c]))
                return true;
    }
    return false;
}

// The PKCS#11 return value behind the last libp11 failure, 0 when there is none.
unsigned long lastCkr() {
    unsigned long code = 0;
    unsigned long e;
    while ((e = ERR_get_error()) != 0)
        if (ERR_GET_LIB(e) == ERR_get_CKR_code())
            code = static_cast<unsigned long>(ERR_GET_REASON(e));
    return code;
}

Pkcs11Token::Error login(PKCS11_SLOT* slot, const QByteArray& pin) {
    int logged = 0;
    if (PKCS11_is_logged_in(slot, 0, &logged) == 0 && logged)
        return Pkcs11Token::Error::None;
    ERR_clear_error();
    if (!slot->token->loginRequired)
        return Pkcs11Token::Error::None;
    if (slot->token->userPinLocked)
        return Pkcs11Token::Error::PinLocked;
    if (pin.isEmpty())
        return Pkcs11Token::Error::PinMissing;
    if (PKCS11_login(slot, 0, pin.constData()) == 0)
        return Pkcs11Token::Error::None;
    switch (lastCkr()) {
    case ckrUserAlreadyLoggedIn:
        return Pkcs11Token::Error::None;
    case ckrPinIncorrect:
    case ckrPinInvalid:
    case ckrPinLenRange:
        return Pkcs11Token::Error::PinIncorrect;
    case ckrPinLocked:
        return Pkcs11Token::Error::PinLocked;
    default:
        return Pkcs11Token::Error::Other;
    }
}

} // namespace

QList<QByteArray> Pkcs11Token::certificates(const QString& modulePath, Error& error) {
    const std::lock_guard lock(modulesMutex);
    QList<QByteArray> out;
    Module* m = moduleAt(modulePath);
    if (!m) {
        error = Error::ModuleNotLoaded;
        return out;
    }
    error = Error::None;
    eachCertificate(*m, [&](PKCS11_SLOT*, PKCS11_CERT* cert) {
        out << derOf(cert->x509);
        return false;
    });
    return out;
}

std::optional<CertificateWithKey> Pkcs11Token::open(const QString& modulePath, const QString& serialHex,
                                                    const QByteArray& pin, Error& error) {
    const std::lock_guard lock(modulesMutex);
    bool listedNow = false;
    Module* m = moduleAt(modulePath, &listedNow);
    if (!m) {
        error = Error::ModuleNotLoaded;
        return std::nullopt;
    }
    PKCS11_SLOT* slot = nullptr;
    PKCS11_CERT* found = nullptr;
    const auto find = [&] {
        eachCertificate(*m, [&](PKCS11_SLOT* s, PKCS11_CERT* cert) {
            if (crypto::serialHexOfCertificate(derOf(cert->x509)) != serialHex)
                return false;
            slot = s;
            found = cert;
            return true;
        });
    };
    find();
    // Slots listed while the token was out (or before it was plugged in) do not show it once it is
    // in: they are listed once more before the certificate is said missing.
    if (!found && !listedNow) {
        listSlots(*m);
        find();
    }
    if (!found) {
        error = Error::CertificateNotFound;
        return std::nullopt;
    }
    error = login(slot, pin);
    if (error != Error::None)
        return std::nullopt;
    // The key is looked up after the login: a private key is not even listed before it.
    PKCS11_KEY* key = PKCS11_find_key(found);
    EVP_PKEY* pkey = key ? PKCS11_get_private_key(key) : nullptr;
    ERR_clear_error();
    if (!pkey) {
        error = Error::KeyNotFound;
        return std::nullopt;
    }
    X509* cert = X509_dup(found->x509);
    // The module stays loaded for the run; the pointer only marks the key as the token's.
    return CertificateWithKey::onToken(cert, pkey, std::shared_ptr<void>(m, [](void*) {}));
}

bool Pkcs11Token::holds(const QString& modulePath, const QString& serialHex) {
    const std::lock_guard lock(modulesMutex);
    Module* m = moduleAt(modulePath);
    if (!m)
        return false;
    // The certificates are listed from the token again, so a token that is gone lists none.
    const bool found = eachCertificate(*m, [&](PKCS11_SLOT*, PKCS11_CERT* cert) {
        return crypto::serialHexOfCertificate(derOf(cert->x509)) == serialHex;
    });
    ERR_clear_error();
    return found;
}

void Pkcs11Token::forget(const QString& modulePath) {
    const std::lock_guard lock(modulesMutex);
    if (auto it = modules().find(QFileInfo(modulePath).absoluteFilePath()); it != modules().end())
        it->second->stale = true;
}

bool Pkcs11Token::saysTokenGone(unsigned long opensslError) {
    if (ERR_GET_LIB(opensslError) != ERR_get_CKR_code())
        return false;
    const auto ckr = static_cast<unsigned long>(ERR_GET_REASON(opensslError));
    return std::find(std::begin(ckrTokenGone), std::end(ckrTokenGone), ckr) != std::end(ckrTokenGone);
}

void Pkcs11Token::logout(const QString& modulePath, const QString& serialHex) {
    const std::lock_guard lock(modulesMutex);
    Module* m = moduleAt(modulePath);
    if (!m)
        return;
    eachCertificate(*m, [&](PKCS11_SLOT* slot, PKCS11_CERT* cert) {
        if (crypto::serialHexOfCertificate(derOf(cert->x509)) != serialHex)
            return false;
        int logged = 0;
        if (PKCS11_is_logged_in(slot, 0, &logged) == 0 && logged)
            PKCS11_logout(slot);
        return true;
    });
    ERR_clear_error();
}
