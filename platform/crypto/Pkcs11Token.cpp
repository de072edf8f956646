#include "Pkcs11Token.h"

#include "OpenSslOwners.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The module is reached through its own function list, never through a library that keeps slot
// objects and session pools of its own: such a library waited without bound for a session a slot
// refused, and closed every session of the slots it had listed when another slot's token answered
// with an error, so one reader's card error stopped the keys of every other token. This layer keeps
// one session per slot with a token, opened when the slot is first read and closed only when its
// token was found gone or changed, so a token's sessions stay bounded whatever is done with it, and
// no slot's failure touches another slot's session or login.

namespace {

// PKCS#11 return values after which a token's key never signs again through what it was opened with:
// the handles the key was opened with are gone with the session or the device, or the token was
// logged out (by the unloading of another certificate of the token, say) and its key needs a login.
constexpr CK_RV ckrTokenGone[] = {
    CKR_DEVICE_ERROR,           CKR_DEVICE_REMOVED,    CKR_OBJECT_HANDLE_INVALID, CKR_SESSION_CLOSED,
    CKR_SESSION_HANDLE_INVALID, CKR_TOKEN_NOT_PRESENT, CKR_USER_NOT_LOGGED_IN,
};

bool ckrSaysTokenGone(CK_RV ckr) {
    return std::find(std::begin(ckrTokenGone), std::end(ckrTokenGone), ckr) != std::end(ckrTokenGone);
}

// One slot of the module. Never freed once made: keys handed out refer to it for as long as anyone
// holds them. Everything but `id` is guarded by `lock`, which also keeps the one session of the slot
// to one operation at a time (a search, a login, a signature).
struct Slot {
    CK_SLOT_ID id = 0;
    std::mutex lock;
    // The session this layer keeps on the slot, or CK_INVALID_HANDLE.
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    // Counts the sessions the slot has had: a key signs only through the session it was found with,
    // as its object handle means nothing in another one.
    unsigned long generation = 0;
    // Which token the slot held when last listed ("" none, or not listed yet).
    QByteArray token;
    CK_FLAGS tokenFlags = 0;
    // Found gone since the session was opened: the next listing replaces the session.
    bool gone = false;
    // A salted digest of the PIN this layer logged the token in with, while that login holds; empty
    // when this layer did not log it in. The PIN itself is never kept.
    QByteArray pinProven;
};

struct Module {
    void* library = nullptr;
    CK_FUNCTION_LIST_PTR f = nullptr;
    std::map<CK_SLOT_ID, std::unique_ptr<Slot>> slots;
    // The slots as the module listed them last, in its order.
    std::vector<Slot*> listed;
    // The slot each certificate was last opened on, by serial.
    std::map<QString, CK_SLOT_ID> slotOf;
};

// A module is never unloaded nor finalised: that would end the sessions (and the login) of every
// certificate still using it, and unloading at process exit races the TLS library's own clean-up.
// This lock guards the list of modules and the listing of their slots; a key's signature takes only
// its slot's lock, so it never waits for another slot.
std::mutex modulesMutex;
std::map<QString, Module*>& modules() {
    static auto* m = new std::map<QString, Module*>;
    return *m;
}

QByteArray fixedText(const unsigned char* text, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(text), static_cast<qsizetype>(size));
}

QByteArray pinDigest(const QByteArray& pin) {
    static const QByteArray salt = [] {
        QByteArray s(32, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(s.data()), s.size() / 4);
        return s;
    }();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt);
    h.addData(pin);
    return h.result();
}

// Loads the module and initialises it for this run, telling it that threads use it. Null when the
// file is no PKCS#11 module, or when its entry points do not answer as a module initialised for us
// does (a proxy handing out an instance of its own, say): a module that cannot list its slots is
// refused rather than taken as one holding no token.
Module* loadModule(const QString& path) {
    void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    const auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR f = nullptr;
    if (!get || get(&f) != CKR_OK || !f) {
        dlclose(library);
        return nullptr;
    }
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV init = f->C_Initialize(&args);
    // Already initialised: another user of the module in this process did it, and finalises it.
    if (init != CKR_OK && init != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        dlclose(library);
        return nullptr;
    }
    CK_ULONG count = 0;
    if (f->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK) {
        if (init == CKR_OK)
            f->C_Finalize(nullptr);
        dlclose(library);
        return nullptr;
    }
    auto* m = new Module;
    m->library = library;
    m->f = f;
    return m;
}

// The session of a slot goes out of use: closed in the module (only that one, never the slot's
// others), and the keys found through it no longer sign. Holds the slot's lock.
void dropSession(Module& m, Slot& s) {
    if (s.session != CK_INVALID_HANDLE)
        m.f->C_CloseSession(s.session);
    s.session = CK_INVALID_HANDLE;
    ++s.generation;
    s.gone = false;
    // A login does not outlive its token's removal or reset; one still there is proven afresh.
    s.pinProven.clear();
}

// The session of a slot, opened when it has none. Holds the slot's lock.
CK_RV ensureSession(Module& m, Slot& s) {
    if (s.session != CK_INVALID_HANDLE)
        return CKR_OK;
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    const CK_RV rv = m.f->C_OpenSession(s.id, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK)
        return rv;
    s.session = session;
    ++s.generation;
    return CKR_OK;
}

// Lists the module's slots and the token in each, asking the module itself each time. A slot whose
// token was found gone, or that holds another token (or none, or one where there was none), has its
// session closed; the others keep theirs, with their login. A slot that does not answer now is left
// as it is, and only it: what the other slots hold is never touched by it. False when the module
// does not list its slots.
bool listSlots(Module& m) {
    CK_ULONG count = 0;
    if (m.f->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK)
        return false;
    std::vector<CK_SLOT_ID> ids(count);
    if (count > 0 && m.f->C_GetSlotList(CK_FALSE, ids.data(), &count) != CKR_OK)
        return false;
    ids.resize(count);
    std::vector<Slot*> listed;
    for (const CK_SLOT_ID id : ids) {
        auto& owned = m.slots[id];
        if (!owned) {
            owned = std::make_unique<Slot>();
            owned->id = id;
        }
        Slot& s = *owned;
        listed.push_back(&s);
        CK_SLOT_INFO slot{};
        CK_TOKEN_INFO info{};
        std::optional<QByteArray> token;
        CK_FLAGS flags = 0;
        const CK_RV slotRv = m.f->C_GetSlotInfo(id, &slot);
        if (slotRv == CKR_OK && !(slot.flags & CKF_TOKEN_PRESENT))
            token = QByteArray();
        else if (slotRv == CKR_OK && m.f->C_GetTokenInfo(id, &info) == CKR_OK) {
            token = fixedText(info.label, sizeof info.label) +
                    fixedText(info.manufacturerID, sizeof info.manufacturerID) +
                    fixedText(info.model, sizeof info.model) +
                    fixedText(info.serialNumber, sizeof info.serialNumber) +
                    ((info.flags & CKF_TOKEN_INITIALIZED) ? '+' : '-');
            flags = info.flags;
        }
        const std::lock_guard lock(s.lock);
        if (!token) {
            // The slot or its token does not answer now (a card error, a card being pulled out): what
            // it holds is read again at the next listing, and its key says by itself whether it signs.
            continue;
        }
        if (s.gone || *token != s.token)
            dropSession(m, s);
        s.token = *token;
        s.tokenFlags = flags;
    }
    // Slots the module no longer lists (a reader taken away).
    for (Slot* s : m.listed)
        if (std::find(listed.begin(), listed.end(), s) == listed.end()) {
            const std::lock_guard lock(s->lock);
            dropSession(m, *s);
            s->token.clear();
        }
    m.listed = std::move(listed);
    return true;
}

// The module at that path, loaded on first use, with its slots listed afresh; null when it cannot be
// loaded or does not list its slots. Holds modulesMutex.
Module* moduleAt(const QString& path) {
    if (path.isEmpty())
        return nullptr;
    auto& all = modules();
    const QString key = QFileInfo(path).absoluteFilePath();
    Module* m = nullptr;
    if (const auto it = all.find(key); it != all.end())
        m = it->second;
    else {
        if (!QFileInfo(key).isFile())
            return nullptr;
        m = loadModule(key);
        if (!m)
            return nullptr;
        all.emplace(key, m);
    }
    return listSlots(*m) ? m : nullptr;
}

// The module at that path when it was loaded in this run, else null.
Module* loadedModule(const QString& path) {
    const auto it = modules().find(QFileInfo(path).absoluteFilePath());
    return it == modules().end() ? nullptr : it->second;
}

// The value of one attribute of an object; nothing when the module does not give it.
std::optional<QByteArray> attribute(Module& m, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                    CK_ATTRIBUTE_TYPE type, CK_RV* rvOut = nullptr) {
    CK_ATTRIBUTE a{type, nullptr, 0};
    CK_RV rv = m.f->C_GetAttributeValue(session, object, &a, 1);
    if (rvOut)
        *rvOut = rv;
    if (rv != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return std::nullopt;
    QByteArray value(static_cast<qsizetype>(a.ulValueLen), '\0');
    a.pValue = value.data();
    rv = m.f->C_GetAttributeValue(session, object, &a, 1);
    if (rvOut)
        *rvOut = rv;
    if (rv != CKR_OK)
        return std::nullopt;
    value.truncate(static_cast<qsizetype>(a.ulValueLen));
    return value;
}

// The objects of one class in the slot's session. Holds the slot's lock.
CK_RV findObjects(Module& m, Slot& s, CK_OBJECT_CLASS cls, std::vector<CK_OBJECT_HANDLE>& out) {
    out.clear();
    CK_ATTRIBUTE filter{CKA_CLASS, &cls, sizeof cls};
    CK_RV rv = m.f->C_FindObjectsInit(s.session, &filter, 1);
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_HANDLE batch[32];
    CK_ULONG n = 0;
    while ((rv = m.f->C_FindObjects(s.session, batch, std::size(batch), &n)) == CKR_OK && n > 0)
        out.insert(out.end(), batch, batch + n);
    m.f->C_FindObjectsFinal(s.session);
    return rv;
}

struct TokenCertificate {
    QByteArray der;
    QByteArray id; // CKA_ID, which its key shares
};

// The certificates on the slot's token, read from the token each time. A token that answers as one
// gone (its sessions closed by a reset, say) is read once more through a new session. Nothing when
// the slot holds no token ready for use, or it does not answer: other slots are not touched.
std::vector<TokenCertificate> certificatesOn(Module& m, Slot& s) {
    const std::lock_guard lock(s.lock);
    std::vector<TokenCertificate> out;
    if (s.token.isEmpty() || !(s.tokenFlags & CKF_TOKEN_INITIALIZED))
        return out;
    if (s.gone)
        dropSession(m, s);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (ensureSession(m, s) != CKR_OK)
            return out;
        std::vector<CK_OBJECT_HANDLE> objects;
        CK_RV rv = findObjects(m, s, CKO_CERTIFICATE, objects);
        for (const CK_OBJECT_HANDLE o : objects) {
            CK_RV read = CKR_OK;
            const auto der = attribute(m, s.session, o, CKA_VALUE, &read);
            if (der)
                out.push_back({*der, attribute(m, s.session, o, CKA_ID).value_or(QByteArray())});
            else if (ckrSaysTokenGone(read)) {
                rv = read;
                break;
            }
        }
        if (rv == CKR_OK || !ckrSaysTokenGone(rv))
            return out;
        out.clear();
        // A token that answers again (its sessions ended by a reset) is read through a new session
        // now; one that does not (pulled out) gets it once it answers, at a later listing.
        CK_TOKEN_INFO info{};
        if (m.f->C_GetTokenInfo(s.id, &info) != CKR_OK) {
            s.gone = true;
            return out;
        }
        dropSession(m, s);
    }
    return out;
}

struct Found {
    Slot* slot = nullptr;
    TokenCertificate cert;
};

// The certificate with that serial on the tokens present, as listed now.
std::optional<Found> findCertificate(Module& m, const QString& serialHex) {
    for (Slot* s : m.listed)
        for (TokenCertificate& c : certificatesOn(m, *s))
            if (crypto::serialHexOfCertificate(c.der) == serialHex)
                return Found{s, std::move(c)};
    return std::nullopt;
}

bool loggedIn(Module& m, Slot& s, CK_RV& rv) {
    CK_SESSION_INFO info{};
    rv = m.f->C_GetSessionInfo(s.session, &info);
    return rv == CKR_OK && (info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS);
}

// Logs the slot's token in with the PIN unless it is logged in already. A token logged in by this
// layer has one PIN, already proven: another one is refused without reaching the token (so it costs
// no try of the token's count), and none keeps the login. Holds the slot's lock, with a session.
Pkcs11Token::Error login(Module& m, Slot& s, const QByteArray& pin) {
    CK_RV rv = CKR_OK;
    const bool in = loggedIn(m, s, rv);
    if (rv != CKR_OK)
        return Pkcs11Token::Error::Other;
    if (!in)
        s.pinProven.clear();
    if (in && !s.pinProven.isEmpty())
        return pin.isEmpty() || CRYPTO_memcmp(pinDigest(pin).constData(), s.pinProven.constData(),
                                              static_cast<size_t>(s.pinProven.size())) == 0
                   ? Pkcs11Token::Error::None
                   : Pkcs11Token::Error::PinIncorrect;
    if (!(s.tokenFlags & CKF_LOGIN_REQUIRED))
        return Pkcs11Token::Error::None;
    if (s.tokenFlags & CKF_USER_PIN_LOCKED)
        return Pkcs11Token::Error::PinLocked;
    if (pin.isEmpty())
        return Pkcs11Token::Error::PinMissing;
    // Logged in, but not by this layer (or before the token was found gone): the PIN is proven afresh
    // rather than taken on the token's word.
    if (in)
        m.f->C_Logout(s.session);
    auto* text = reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin.constData()));
    rv = m.f->C_Login(s.session, CKU_USER, text, static_cast<CK_ULONG>(pin.size()));
    if (rv == CKR_USER_ALREADY_LOGGED_IN) {
        m.f->C_Logout(s.session);
        rv = m.f->C_Login(s.session, CKU_USER, text, static_cast<CK_ULONG>(pin.size()));
    }
    switch (rv) {
    case CKR_OK:
        s.pinProven = pinDigest(pin);
        return Pkcs11Token::Error::None;
    case CKR_PIN_INCORRECT:
    case CKR_PIN_INVALID:
    case CKR_PIN_LEN_RANGE:
        return Pkcs11Token::Error::PinIncorrect;
    case CKR_PIN_LOCKED:
        return Pkcs11Token::Error::PinLocked;
    default:
        return Pkcs11Token::Error::Other;
    }
}

QByteArray bytesOf(const BIGNUM* n) {
    QByteArray out(BN_num_bytes(n), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// The private key of the certificate: the one with its modulus, else the one with its CKA_ID.
// Holds the slot's lock, logged in.
std::optional<CK_OBJECT_HANDLE> findKey(Module& m, Slot& s, const TokenCertificate& cert,
                                        const QByteArray& modulus) {
    std::vector<CK_OBJECT_HANDLE> keys;
    if (findObjects(m, s, CKO_PRIVATE_KEY, keys) != CKR_OK)
        return std::nullopt;
    std::optional<CK_OBJECT_HANDLE> byId;
    for (const CK_OBJECT_HANDLE k : keys) {
        const auto n = attribute(m, s.session, k, CKA_MODULUS);
        if (n) {
            // Leading zero bytes are not part of the number.
            qsizetype skip = 0;
            while (skip < n->size() && n->at(skip) == '\0')
                ++skip;
            if (n->mid(skip) == modulus)
                return k;
            continue;
        }
        if (!byId && !cert.id.isEmpty() && attribute(m, s.session, k, CKA_ID) == cert.id)
            byId = k;
    }
    return byId;
}

// --- The key handed to OpenSSL: an RSA key whose private operation is the token's signature. ---

// What a key handed out signs with.
struct KeyOnToken {
    Module* module;
    Slot* slot;
    unsigned long generation; // the session it was found through
    CK_OBJECT_HANDLE handle;
};

// The library code of the errors a token's signature queues, carrying the PKCS#11 return value as
// the reason, so the callers tell a token gone from another failure.
int errorLibrary() {
    static const int lib = [] {
        const int l = ERR_get_next_error_library();
        static ERR_STRING_DATA texts[] = {
            {ERR_PACK(0, 0, 0), "PKCS#11 token"},
            {ERR_PACK(0, 0, CKR_GENERAL_ERROR), "general error"},
            {ERR_PACK(0, 0, CKR_FUNCTION_FAILED), "function failed"},
            {ERR_PACK(0, 0, CKR_DEVICE_ERROR), "device error"},
            {ERR_PACK(0, 0, CKR_DEVICE_REMOVED), "device removed"},
            {ERR_PACK(0, 0, CKR_KEY_HANDLE_INVALID), "key handle invalid"},
            {ERR_PACK(0, 0, CKR_MECHANISM_INVALID), "mechanism invalid"},
            {ERR_PACK(0, 0, CKR_OBJECT_HANDLE_INVALID), "object handle invalid"},
            {ERR_PACK(0, 0, CKR_SESSION_CLOSED), "session closed"},
            {ERR_PACK(0, 0, CKR_SESSION_HANDLE_INVALID), "session handle invalid"},
            {ERR_PACK(0, 0, CKR_TOKEN_NOT_PRESENT), "token not present"},
            {ERR_PACK(0, 0, CKR_USER_NOT_LOGGED_IN), "user not logged in"},
            {0, nullptr},
        };
        ERR_load_strings(l, texts);
        return l;
    }();
    return lib;
}

CK_RV signOnToken(const KeyOnToken& key, CK_MECHANISM_TYPE mechanism, const unsigned char* from, int size,
                  unsigned char* to, CK_ULONG& length) {
    Slot& s = *key.slot;
    const std::lock_guard lock(s.lock);
    // The session the key was found through was closed (its token found gone or changed): its object
    // handle means nothing in another session.
    if (s.session == CK_INVALID_HANDLE || s.generation != key.generation)
        return CKR_SESSION_HANDLE_INVALID;
    CK_MECHANISM m{mechanism, nullptr, 0};
    CK_RV rv = key.module->f->C_SignInit(s.session, &m, key.handle);
    if (rv == CKR_OK)
        rv = key.module->f->C_Sign(s.session, const_cast<unsigned char*>(from), static_cast<CK_ULONG>(size),
                                   to, &length);
    return rv;
}

// OpenSSL 3 still takes a key whose private operation is done elsewhere through RSA_METHOD (what it
// calls a legacy key); its replacement, a provider, would be a whole key store for one operation.
// The deprecated declarations are used here only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

void freeKeyOnToken(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<KeyOnToken*>(ptr);
}

int keyIndex() {
    static const int index = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, freeKeyOnToken);
    return index;
}

// The private operation: PKCS#1 v1.5 over the DigestInfo OpenSSL gives, or the raw operation over a
// block OpenSSL has already padded (RSA-PSS in TLS).
int privateEncrypt(int size, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
    const auto* key = static_cast<const KeyOnToken*>(RSA_get_ex_data(rsa, keyIndex()));
    CK_MECHANISM_TYPE mechanism = 0;
    if (padding == RSA_PKCS1_PADDING)
        mechanism = CKM_RSA_PKCS;
    else if (padding == RSA_NO_PADDING)
        mechanism = CKM_RSA_X_509;
    if (!key || mechanism == 0) {
        ERR_raise(errorLibrary(), CKR_MECHANISM_INVALID);
        return -1;
    }
    CK_ULONG length = static_cast<CK_ULONG>(RSA_size(rsa));
    const CK_RV rv = signOnToken(*key, mechanism, from, size, to, length);
    if (rv != CKR_OK) {
        ERR_raise_data(errorLibrary(), static_cast<int>(rv & ERR_REASON_MASK), "CKR 0x%lX", rv);
        return -1;
    }
    return static_cast<int>(length);
}

int privateDecrypt(int, const unsigned char*, unsigned char*, RSA*, int) {
    ERR_raise(errorLibrary(), CKR_MECHANISM_INVALID);
    return -1;
}

const RSA_METHOD* tokenMethod() {
    static const RSA_METHOD* method = [] {
        RSA_METHOD* m = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        RSA_meth_set1_name(m, "PKCS#11 token");
        RSA_meth_set_priv_enc(m, privateEncrypt);
        RSA_meth_set_priv_dec(m, privateDecrypt);
        return m;
    }();
    return method;
}

// An OpenSSL key with the certificate's public half whose private operation signs on the token.
EVP_PKEY* keyFor(const X509* cert, const KeyOnToken& on) {
    const EVP_PKEY* pub = X509_get0_pubkey(cert);
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    if (!pub || EVP_PKEY_get_base_id(pub) != EVP_PKEY_RSA ||
        EVP_PKEY_get_bn_param(pub, OSSL_PKEY_PARAM_RSA_N, &n) != 1 ||
        EVP_PKEY_get_bn_param(pub, OSSL_PKEY_PARAM_RSA_E, &e) != 1) {
        BN_free(n);
        BN_free(e);
        return nullptr;
    }
    RSA* rsa = RSA_new();
    if (!rsa || RSA_set_method(rsa, tokenMethod()) != 1 || RSA_set0_key(rsa, n, e, nullptr) != 1) {
        RSA_free(rsa);
        BN_free(n);
        BN_free(e);
        return nullptr;
    }
    // The private half is on the token: OpenSSL is not to look for it.
    RSA_set_flags(rsa, RSA_FLAG_EXT_PKEY);
    auto* data = new KeyOnToken(on);
    if (RSA_set_ex_data(rsa, keyIndex(), data) != 1) {
        delete data;
        RSA_free(rsa);
        return nullptr;
    }
    EVP_PKEY* pkey = EVP_PKEY_new();
    if (!pkey || EVP_PKEY_assign_RSA(pkey, rsa) != 1) {
        EVP_PKEY_free(pkey);
        RSA_free(rsa);
        return nullptr;
    }
    return pkey;
}

#pragma GCC diagnostic pop

QByteArray modulusOf(const X509* cert) {
    BIGNUM* n = nullptr;
    const EVP_PKEY* pub = X509_get0_pubkey(cert);
    if (!pub || EVP_PKEY_get_bn_param(pub, OSSL_PKEY_PARAM_RSA_N, &n) != 1)
        return QByteArray();
    const ossl::BnPtr owner(n);
    return bytesOf(n);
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
    for (Slot* s : m->listed)
        for (const TokenCertificate& c : certificatesOn(*m, *s))
            out << c.der;
    return out;
}

std::optional<CertificateWithKey> Pkcs11Token::open(const QString& modulePath, const QString& serialHex,
                                                    const QByteArray& pin, Error& error) {
    const std::lock_guard lock(modulesMutex);
    Module* m = moduleAt(modulePath);
    if (!m) {
        error = Error::ModuleNotLoaded;
        return std::nullopt;
    }
    const std::optional<Found> found = findCertificate(*m, serialHex);
    if (!found) {
        error = Error::CertificateNotFound;
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(found->cert.der.constData());
    ossl::CertPtr cert(d2i_X509(nullptr, &bytes, static_cast<long>(found->cert.der.size())));
    ERR_clear_error();
    if (!cert) {
        error = Error::Other;
        return std::nullopt;
    }
    Slot& s = *found->slot;
    const std::lock_guard slotLock(s.lock);
    if (s.session == CK_INVALID_HANDLE) {
        error = Error::CertificateNotFound;
        return std::nullopt;
    }
    error = login(*m, s, pin);
    if (error != Error::None)
        return std::nullopt;
    // The key is looked up after the login: a private key is not even listed before it.
    const std::optional<CK_OBJECT_HANDLE> handle = findKey(*m, s, found->cert, modulusOf(cert.get()));
    if (!handle) {
        error = Error::KeyNotFound;
        return std::nullopt;
    }
    EVP_PKEY* pkey = keyFor(cert.get(), KeyOnToken{m, &s, s.generation, *handle});
    ERR_clear_error();
    if (!pkey) {
        error = Error::Other;
        return std::nullopt;
    }
    m->slotOf[serialHex] = s.id;
    // The module and the slot stay for the run; the pointer marks the key as the token's.
    return CertificateWithKey::onToken(cert.release(), pkey, std::shared_ptr<void>(&s, [](void*) {}));
}

bool Pkcs11Token::holds(const QString& modulePath, const QString& serialHex) {
    const std::lock_guard lock(modulesMutex);
    Module* m = moduleAt(modulePath);
    // The certificates are read from the token again, so a token that is gone lists none.
    return m && findCertificate(*m, serialHex).has_value();
}

void Pkcs11Token::forget(const QString& modulePath, const QString& serialHex) {
    const std::lock_guard lock(modulesMutex);
    Module* m = loadedModule(modulePath);
    if (!m)
        return;
    const auto mark = [](Slot& s) {
        const std::lock_guard slotLock(s.lock);
        s.gone = true;
    };
    if (const auto it = m->slotOf.find(serialHex); !serialHex.isEmpty() && it != m->slotOf.end()) {
        mark(*m->slots.at(it->second));
        return;
    }
    for (const auto& [id, s] : m->slots)
        mark(*s);
}

bool Pkcs11Token::saysTokenGone(unsigned long opensslError) {
    if (ERR_GET_LIB(opensslError) != errorLibrary())
        return false;
    return ckrSaysTokenGone(static_cast<CK_RV>(ERR_GET_REASON(opensslError)));
}

void Pkcs11Token::logout(const QString& modulePath, const QString& serialHex) {
    const std::lock_guard lock(modulesMutex);
    // Nothing was logged in through a module not loaded in this run.
    Module* m = loadedModule(modulePath);
    if (!m || !listSlots(*m))
        return;
    // The slot the certificate was opened on, also when the token does not answer now; a certificate
    // not opened in this run is looked for on the tokens.
    Slot* slot = nullptr;
    if (const auto it = m->slotOf.find(serialHex); it != m->slotOf.end())
        slot = m->slots.at(it->second).get();
    else if (const auto found = findCertificate(*m, serialHex))
        slot = found->slot;
    if (!slot)
        return;
    // The login belongs to the token, not to a session: it is ended through the slot's session.
    const std::lock_guard slotLock(slot->lock);
    slot->pinProven.clear();
    if (!slot->token.isEmpty() && ensureSession(*m, *slot) == CKR_OK)
        m->f->C_Logout(slot->session);
}
