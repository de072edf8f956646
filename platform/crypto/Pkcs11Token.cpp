#include "Pkcs11Token.h"

#include "OpenSslOwners.h"

#include <libp11.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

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

bool ckrSaysTokenGone(unsigned long ckr) {
    return std::find(std::begin(ckrTokenGone), std::end(ckrTokenGone), ckr) != std::end(ckrTokenGone);
}

// The slot object (libp11's, with its pool of sessions and its login) through which the module
// reaches one of its slots. Never freed: keys handed out through it refer to it for as long as
// anyone holds them, and libp11 would close every session of the slot (those of the slot object
// in use included) when releasing it.
struct Slot {
    PKCS11_SLOT* slot = nullptr;
    unsigned long id = 0;
    // Keys opened through this slot object that someone still holds, in any thread.
    std::atomic<int> keysInUse{0};
};

struct Module {
    PKCS11_CTX* ctx = nullptr;
    // The module's own entry points, for what libp11 does not do: telling which tokens are present
    // without listing slots, and closing the sessions of a slot.
    CK_FUNCTION_LIST_PTR calls = nullptr;
    // The slot object in use for each slot the module lists, in the module's order.
    std::vector<Slot*> slots;
    // Slot objects no longer in use whose sessions could not be closed yet, as keys opened through
    // them were still held: closed with the next slot object of their slot that goes out of use.
    std::vector<Slot*> dropped;
    // What the module told of its slots and their tokens when they were last listed.
    QByteArray tokensListed;
    // The slots whose token was found gone since: their slot objects are replaced at the next use.
    std::set<unsigned long> gone;
    // The slot each certificate was last opened on, by serial.
    std::map<QString, unsigned long> slotOf;
};

// A module is never unloaded: finalising it would end the sessions (and the login) of every
// certificate still using it, and unloading at process exit races the TLS library's own clean-up.
std::mutex modulesMutex;
std::map<QString, Module*>& modules() {
    static auto* m = new std::map<QString, Module*>;
    return *m;
}

// The entry points of the module libp11 has loaded (and initialised) from that path; the library
// is only looked up here, never loaded a second time. Null when it cannot be found.
CK_FUNCTION_LIST_PTR entryPointsOf(const QString& path) {
    void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    const auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR calls = nullptr;
    if (!get || get(&calls) != CKR_OK)
        calls = nullptr;
    // Drops only the reference taken above: libp11 keeps the module loaded.
    dlclose(library);
    return calls;
}

QByteArray fixedText(const unsigned char* text, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(text), static_cast<qsizetype>(size));
}

// What the module tells now of its slots and of the token present in each (which token, not its
// state), asked of the module itself: it opens no session and makes no slot object.
QByteArray tokensPresent(CK_FUNCTION_LIST_PTR calls) {
    CK_ULONG count = 0;
    if (calls->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK)
        return QByteArrayLiteral("?");
    std::vector<CK_SLOT_ID> ids(count);
    if (count > 0 && calls->C_GetSlotList(CK_FALSE, ids.data(), &count) != CKR_OK)
        return QByteArrayLiteral("?");
    ids.resize(count);
    QByteArray out;
    for (const CK_SLOT_ID id : ids) {
        out += QByteArray::number(static_cast<qulonglong>(id)) + ':';
        CK_SLOT_INFO slot;
        CK_TOKEN_INFO token;
        if (calls->C_GetSlotInfo(id, &slot) != CKR_OK || !(slot.flags & CKF_TOKEN_PRESENT))
            out += '-';
        else if (calls->C_GetTokenInfo(id, &token) != CKR_OK)
            out += '?';
        else
            out += fixedText(token.label, sizeof token.label) +
                   fixedText(token.manufacturerID, sizeof token.manufacturerID) +
                   fixedText(token.model, sizeof token.model) +
                   fixedText(token.serialNumber, sizeof token.serialNumber) +
                   ((token.flags & CKF_TOKEN_INITIALIZED) ? '+' : '-');
        out += ';';
    }
    return out;
}

// Whether the module tells of other slots or tokens than when its slots were last listed: a token
// plugged in, put back or pulled out since, a reader added or taken away.
bool tokensChanged(const Module& m) {
    // Without the module's own entry points every look-up lists the slots again; the slot objects
    // of the tokens still present are kept, so that costs memory, not sessions.
    return !m.calls || tokensPresent(m.calls) != m.tokensListed;
}

bool sameText(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// Whether two slot objects of one slot see the same token in it (or both none).
bool sameToken(const PKCS11_SLOT* a, const PKCS11_SLOT* b) {
    if (!a->token || !b->token)
        return !a->token && !b->token;
    return sameText(a->token->label, b->token->label) &&
           sameText(a->token->manufacturer, b->token->manufacturer) &&
           sameText(a->token->model, b->token->model) && sameText(a->token->serialnr, b->token->serialnr) &&
           a->token->initialized == b->token->initialized;
}

// A slot object goes out of use: its sessions (and the login made in them) are closed, unless a
// key opened through it, or through an earlier slot object of the slot, is still held. The module
// closes sessions only for a whole slot, so this is done before its next slot object opens any.
void dropSlot(Module& m, Slot* old) {
    const auto held = [&](const Slot* s) { return s->id == old->id && s->keysInUse.load() > 0; };
    if (held(old) || std::any_of(m.dropped.begin(), m.dropped.end(), held)) {
        m.dropped.push_back(old);
        return;
    }
    if (m.calls)
        m.calls->C_CloseAllSessions(old->id);
    std::erase_if(m.dropped, [&](const Slot* s) { return s->id == old->id; });
}

// Lists the module's slots. A slot whose token was found gone, or now holds another token (or none,
// or one where there was none), gets the new slot object; the others keep theirs, with their
// sessions and login, so listing again opens no session on the tokens still present. The listing's
// other slot objects are left unused, never released: releasing them would close every session of
// their slots, those in use included. That is a few hundred bytes for each time the module's slots
// or tokens were found changed. libp11's own update of a list in place is not used: the release
// this system runs on frees the slot objects it keeps (and misreads a list of more than one slot).
void listSlots(Module& m) {
    const QByteArray tokens = m.calls ? tokensPresent(m.calls) : QByteArray();
    PKCS11_SLOT* listed = nullptr;
    unsigned int count = 0;
    const bool ok = PKCS11_enumerate_slots(m.ctx, &listed, &count) == 0;
    ERR_clear_error();
    if (!ok) {
        // The slot objects in use stay; the listing is tried again at the next look-up that misses.
        m.tokensListed = QByteArrayLiteral("(not listed)");
        return;
    }
    std::vector<Slot*> next;
    for (unsigned int i = 0; i < count; ++i) {
        PKCS11_SLOT* slot = &listed[i];
        const unsigned long id = PKCS11_get_slotid_from_slot(slot);
        const auto inUse =
            std::find_if(m.slots.begin(), m.slots.end(), [&](const Slot* s) { return s->id == id; });
        if (inUse != m.slots.end()) {
            Slot* old = *inUse;
            m.slots.erase(inUse);
            if (!m.gone.contains(id) && sameToken(old->slot, slot)) {
                next.push_back(old);
                continue;
            }
            dropSlot(m, old);
        }
        auto* fresh = new Slot;
        fresh->slot = slot;
        fresh->id = id;
        next.push_back(fresh);
    }
    // Slots the module no longer lists (a reader taken away).
    for (Slot* old : m.slots)
        dropSlot(m, old);
    m.slots = std::move(next);
    m.gone.clear();
    m.tokensListed = tokens;
}

// The module at that path, loaded on first use; null when it cannot be loaded. Its slots are listed
// again first when a token was found gone and `listIfGone` is set. Holds modulesMutex.
Module* moduleAt(const QString& path, bool listIfGone) {
    auto& all = modules();
    const QString key = QFileInfo(path).absoluteFilePath();
    if (auto it = all.find(key); it != all.end()) {
        if (listIfGone && !it->second->gone.empty())
            listSlots(*it->second);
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
    m->calls = entryPointsOf(key);
    listSlots(*m);
    all.emplace(key, m);
    return m;
}

// The module at that path when it was loaded in this run, else null.
Module* loadedModule(const QString& path) {
    const auto it = modules().find(QFileInfo(path).absoluteFilePath());
    return it == modules().end() ? nullptr : it->second;
}

QByteArray derOf(const X509* cert) {
    return ossl::encoded(cert, i2d_X509);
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

// Calls visit(slot, cert) for every certificate of every token present, until it returns true. The
// certificates are read from the tokens each time; a token that answers as one gone (its sessions
// closed by a reset, say) is marked so, and its slot gets a new slot object at the next listing.
template <typename Visit>
bool eachCertificate(Module& m, Visit visit) {
    for (Slot* s : m.slots) {
        PKCS11_SLOT* slot = s->slot;
        if (!slot->token || !slot->token->initialized)
            continue;
        PKCS11_CERT* certs = nullptr;
        unsigned int n = 0;
        if (PKCS11_enumerate_certs(slot->token, &certs, &n) != 0) {
            if (ckrSaysTokenGone(lastCkr()))
                m.gone.insert(s->id);
            continue;
        }
        for (unsigned int c = 0; c < n; ++c)
            if (certs[c].x509 && visit(s, &certs[c]))
                return true;
    }
    return false;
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
    Module* m = moduleAt(modulePath, true);
    if (!m) {
        error = Error::ModuleNotLoaded;
        return out;
    }
    error = Error::None;
    const auto list = [&] {
        out.clear();
        eachCertificate(*m, [&](Slot*, PKCS11_CERT* cert) {
            out << derOf(cert->x509);
            return false;
        });
    };
    list();
    // A token found gone while listing (its sessions closed) is read again through a new slot object.
    if (!m->gone.empty()) {
        listSlots(*m);
        list();
    }
    return out;
}

std::optional<CertificateWithKey> Pkcs11Token::open(const QString& modulePath, const QString& serialHex,
                                                    const QByteArray& pin, Error& error) {
    const std::lock_guard lock(modulesMutex);
    Module* m = moduleAt(modulePath, true);
    if (!m) {
        error = Error::ModuleNotLoaded;
        return std::nullopt;
    }
    Slot* slot = nullptr;
    PKCS11_CERT* found = nullptr;
    const auto find = [&] {
        eachCertificate(*m, [&](Slot* s, PKCS11_CERT* cert) {
            if (crypto::serialHexOfCertificate(derOf(cert->x509)) != serialHex)
                return false;
            slot = s;
            found = cert;
            return true;
        });
    };
    find();
    // A certificate not in the slots as listed is looked for again in slots listed afresh only when
    // that may show it: a token was found gone meanwhile (also while looking), or the module tells of
    // other tokens than those listed (one plugged in or put back since). Listing again for every
    // certificate looked for in vain would open sessions on the tokens present each time.
    if (!found && (!m->gone.empty() || tokensChanged(*m))) {
        listSlots(*m);
        find();
    }
    if (!found) {
        error = Error::CertificateNotFound;
        return std::nullopt;
    }
    error = login(slot->slot, pin);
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
    m->slotOf[serialHex] = slot->id;
    // The module and the slot object stay for the run; the pointer marks the key as the token's and
    // counts it as held until its last copy goes.
    slot->keysInUse.fetch_add(1);
    return CertificateWithKey::onToken(cert, pkey, std::shared_ptr<void>(slot, [](void* held) {
                                           static_cast<Slot*>(held)->keysInUse.fetch_sub(1);
                                       }));
}

bool Pkcs11Token::holds(const QString& modulePath, const QString& serialHex) {
    const std::lock_guard lock(modulesMutex);
    Module* m = moduleAt(modulePath, true);
    if (!m)
        return false;
    // The certificates are listed from the token again, so a token that is gone lists none.
    const bool found = eachCertificate(*m, [&](Slot*, PKCS11_CERT* cert) {
        return crypto::serialHexOfCertificate(derOf(cert->x509)) == serialHex;
    });
    ERR_clear_error();
    return found;
}

void Pkcs11Token::forget(const QString& modulePath, const QString& serialHex) {
    const std::lock_guard lock(modulesMutex);
    Module* m = loadedModule(modulePath);
    if (!m)
        return;
    if (const auto it = m->slotOf.find(serialHex); !serialHex.isEmpty() && it != m->slotOf.end()) {
        m->gone.insert(it->second);
        return;
    }
    for (const Slot* s : m->slots)
        m->gone.insert(s->id);
}

bool Pkcs11Token::saysTokenGone(unsigned long opensslError) {
    if (ERR_GET_LIB(opensslError) != ERR_get_CKR_code())
        return false;
    return ckrSaysTokenGone(static_cast<unsigned long>(ERR_GET_REASON(opensslError)));
}

void Pkcs11Token::logout(const QString& modulePath, const QString& serialHex) {
    const std::lock_guard lock(modulesMutex);
    // Nothing was logged in through a module not loaded in this run.
    Module* m = loadedModule(modulePath);
    if (!m)
        return;
    // The slot the certificate was opened on, where its login was made, also when the token does
    // not answer now; a certificate not opened in this run is looked for on the tokens.
    std::optional<unsigned long> id;
    if (const auto it = m->slotOf.find(serialHex); it != m->slotOf.end())
        id = it->second;
    else
        eachCertificate(*m, [&](Slot* s, PKCS11_CERT* cert) {
            if (crypto::serialHexOfCertificate(derOf(cert->x509)) != serialHex)
                return false;
            id = s->id;
            return true;
        });
    if (!id)
        return;
    // The login belongs to the program, not to a session: it is ended through whichever slot
    // object made it, the one in use or one left with its sessions open while its keys are held.
    std::vector<Slot*> ofTheSlot;
    for (const auto* list : {&m->slots, &m->dropped})
        std::copy_if(list->begin(), list->end(), std::back_inserter(ofTheSlot),
                     [&](const Slot* s) { return s->id == *id; });
    for (Slot* s : ofTheSlot) {
        int logged = 0;
        if (PKCS11_is_logged_in(s->slot, 0, &logged) == 0 && logged)
            PKCS11_logout(s->slot);
    }
    ERR_clear_error();
}
