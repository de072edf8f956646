/*
 * Holds a certificate with its key, read from PFX bytes or handed over from a token, and signs,
 * describes itself and feeds a TLS context through OpenSSL. Whatever the source, the pair sits in
 * one shared Impl, so copies use the same OpenSSL objects. PFX bytes are first looked up in a
 * process-wide cache and parsed only on a miss. OpenSSL queues its errors per thread, so most
 * calls that may fail empty the queue before returning; digestSign leaves it filled, because sign
 * and tokenGone read the reasons from it.
 */
#include "Pkcs12.h"

#include "OpenSslOwners.h"
#include "Pkcs11Token.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

using ossl::BioPtr;
using ossl::CertPtr;
using ossl::KeyPtr;
using ossl::MdCtxPtr;
using ossl::P12Ptr;

// Old PFX files are encrypted with RC2 or 3DES, which OpenSSL 3 keeps in its legacy provider.
void loadProviders() {
    static std::once_flag once;
    std::call_once(once, [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so
        // without this line the ordinary algorithms would go missing once "legacy" is in.
        OSSL_PROVIDER_load(nullptr, "default");
    });
}

// MD2 and MD4 are looked up by name, which gives null when this OpenSSL does not know them; sign()
// and digest() turn that null into an exception, verifySignature() into false.
const EVP_MD* mdOf(CertificateWithKey::Digest d) {
    loadProviders();
    switch (d) {
    case CertificateWithKey::Digest::MD2:
        return EVP_get_digestbyname("MD2");
    case CertificateWithKey::Digest::MD4:
        return EVP_get_digestbyname("MD4");
    case CertificateWithKey::Digest::MD5:
        return EVP_md5();
    case CertificateWithKey::Digest::SHA1:
        return EVP_sha1();
    case CertificateWithKey::Digest::SHA256:
        return EVP_sha256();
    case CertificateWithKey::Digest::SHA512:
        return EVP_sha512();
    }
    return nullptr;
}

QString opensslError(const char* what) {
    // Takes the oldest queued reason, usually the root cause, and drops the others. With an empty
    // queue the text is `what` alone.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QString::fromLatin1(what);
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLatin1(buf));
}

QString nameText(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // Encoded order, ", " between parts, UTF-8 values written as they are.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN | ASN1_STRFLGS_UTF8_CONVERT);
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text must be copied into the QString before
    // `bio` is freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, static_cast<qsizetype>(size));
}

// Gives an invalid QDateTime when the ASN.1 time cannot be read.
QDateTime timeOf(const ASN1_TIME* t) {
    struct tm parts = {};
    if (ASN1_TIME_to_tm(t, &parts) != 1)
        return QDateTime();
    // struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January
    // 2024. The parts are in UTC and become local time only afterwards.
    const QDateTime utc(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                        QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
    return utc.toLocalTime();
}

} // namespace

// The members that are set tell three states apart: no keepAlive for a PFX certificate, keepAlive
// and key for an opened token certificate, keepAlive without key for one that is only listed.
// Methods that use the key must allow for a null one.
struct CertificateWithKey::Impl {
    // Declared first so that it goes last: a token's key must be freed while its module is open.
    std::shared_ptr<void> keepAlive;
    CertPtr cert;
    KeyPtr key;
};

CertificateWithKey CertificateWithKey::onToken(void* x509, void* evpPkey, std::shared_ptr<void> keepAlive) {
    auto impl = std::make_shared<Impl>();
    // keyOnToken() tests only this pointer, so a null keepAlive would make the certificate count
    // as one read from a file.
    impl->keepAlive = std::move(keepAlive);
    // reset() adopts the raw pointers without adding a reference, so the caller must own both and
    // not free them afterwards.
    impl->cert.reset(static_cast<X509*>(x509));
    impl->key.reset(static_cast<EVP_PKEY*>(evpPkey));
    return CertificateWithKey(std::move(impl));
}

std::optional<CertificateWithKey> CertificateWithKey::listedOnToken(const QByteArray& certificateDer) {
    // d2i_X509 moves the pointer it is given past what it read, hence a separate variable.
    const auto* p = reinterpret_cast<const unsigned char*>(certificateDer.constData());
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size()));
    ERR_clear_error();
    if (!x509)
        return std::nullopt;
    auto impl = std::make_shared<Impl>();
    // Marks the key as the token's; there is no key object until the token is opened with its PIN.
    impl->keepAlive = std::make_shared<int>(0);
    impl->cert.reset(x509);
    return CertificateWithKey(std::move(impl));
}

bool CertificateWithKey::keyOnToken() const {
    return m_impl->keepAlive != nullptr;
}

namespace {

// The certificates this process read from PFX bytes, so that a set-up repeated for every document
// does not decrypt the same file again (key derivation and decryption are most of its cost). Keyed
// by a digest of the bytes and the password, salted per process, so the password is never held
// here and other bytes, or the same bytes with another password, never find an entry. Only
// successes are kept: a wrong password is tried, and refused, every time. Small and bounded: one
// entry per company certificate in use, the least recently used dropped first. Never freed: at exit
// OpenSSL may already be cleaned up, and a key freed after that would corrupt the heap.
class ParsedPkcs12 {
public:
    static ParsedPkcs12& instance() {
        static auto* cache = new ParsedPkcs12;
        return *cache;
    }

    // The size goes in ahead of the bytes to fix where the file ends and the password starts.
    // Without it, file "ab" with password "c" and file "a" with password "bc" would both hash
    // "abc"; with it, the sizes 2 and 1 keep them apart.
    QByteArray keyOf(const QByteArray& pfx, const QByteArray& password) const {
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(m_salt);
        const qint64 size = pfx.size();
        h.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        h.addData(pfx);
        h.addData(password);
        return h.result();
    }

    std::shared_ptr<CertificateWithKey::Impl> find(const QByteArray& key) {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first != key)
                continue;
            // Moves the hit to the front and shifts those before it back by one: a hit on C turns
            // A, B, C into C, A, B. The order of the vector is thus the order of last use.
            std::rotate(m_entries.begin(), it, std::next(it));
            return m_entries.front().second;
        }
        return nullptr;
    }

    // Puts a new entry at the front. When two threads parsed the same file, the first entry stays:
    // the second caller keeps its own pair, and later calls share the stored one.
    void keep(const QByteArray& key, std::shared_ptr<CertificateWithKey::Impl> impl) {
        const std::lock_guard lock(m_mutex);
        for (const auto& entry : m_entries)
            if (entry.first == key)
                return; // another thread read the same file meanwhile
        m_entries.emplace(m_entries.begin(), key, std::move(impl));
        // A seventeenth entry pushes out the last one, the longest unused. Certificates already
        // handed out keep their share of that Impl, so dropping it here does not invalidate them.
        if (m_entries.size() > capacity)
            m_entries.pop_back();
    }

private:
    static constexpr std::size_t capacity = 16;

    ParsedPkcs12() {
        m_salt.resize(32);
        // The 32 bytes are filled as 32 / 4 = 8 quint32 values, so the salt's length has to stay a
        // multiple of 4.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_salt.data()), m_salt.size() / 4);
    }

    QByteArray m_salt;
    // Guards m_entries only. The salt is written once, in the constructor, so keyOf() reads it
    // without the lock.
    std::mutex m_mutex;
    std::vector<std::pair<QByteArray, std::shared_ptr<CertificateWithKey::Impl>>> m_entries;
};

} // namespace

std::optional<CertificateWithKey> CertificateWithKey::fromPkcs12(const QByteArray& pfx,
                                                                 const QByteArray& password, Error& error) {
    error = Error::None;
    ParsedPkcs12& parsed = ParsedPkcs12::instance();
    const QByteArray key = parsed.keyOf(pfx, password);
    // A hit skips the password check below: the key matches only if these bytes were already
    // opened with this same password.
    if (auto impl = parsed.find(key))
        return CertificateWithKey(std::move(impl));
    auto read = readPkcs12(pfx, password, error);
    if (read)
        parsed.keep(key, read->m_impl);
    return read;
}

std::optional<CertificateWithKey> CertificateWithKey::readPkcs12(const QByteArray& pfx,
                                                                 const QByteArray& password, Error& error) {
    loadProviders();
    ERR_clear_error();
    error = Error::None;
    // The BIO reads straight from `pfx` without copying it, so those bytes must stay unchanged
    // until parsing is done.
    BioPtr bio(BIO_new_mem_buf(pfx.constData(), static_cast<int>(pfx.size())));
    P12Ptr p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) {
        ERR_clear_error();
        error = Error::NotPkcs12;
        return std::nullopt;
    }
    const char* pass = password.constData();
    // Checking the MAC first finds a wrong password before anything is decrypted. A file without a
    // MAC skips this and is judged by PKCS12_parse alone.
    if (PKCS12_mac_present(p12.get()) &&
        !PKCS12_verify_mac(p12.get(), pass, static_cast<int>(password.size()))) {
        // An empty password may also be stored as no password at all.
        if (!password.isEmpty() || !PKCS12_verify_mac(p12.get(), nullptr, 0)) {
            ERR_clear_error();
            error = Error::WrongPassword;
            return std::nullopt;
        }
        // Parsing must use the same form of the empty password that the MAC accepted, here none at
        // all.
        pass = nullptr;
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const int ok = PKCS12_parse(p12.get(), pass, &key, &cert, &chain);
    // The further certificates in the file are freed here; only the one that belongs to the key is
    // kept. All three results get an owner before `ok` is looked at, so no return below leaks
    // them.
    const ossl::CertStackPtr chainOwner(chain);
    auto impl = std::make_shared<Impl>();
    impl->cert.reset(cert);
    impl->key.reset(key);
    ERR_clear_error();
    if (!ok) {
        error = Error::WrongPassword;
        return std::nullopt;
    }
    // Parsing can succeed on a file that lacks a key or a certificate, so both are tested, and
    // then that they belong together. NoPrivateKey covers all these cases.
    if (!impl->key || !impl->cert || X509_check_private_key(impl->cert.get(), impl->key.get()) != 1) {
        ERR_clear_error();
        error = Error::NoPrivateKey;
        return std::nullopt;
    }
    return CertificateWithKey(std::move(impl));
}

namespace {

// Encodes the serial as a DER INTEGER and cuts off its header. For 02 03 00 A1 B2 the content
// starts at offset 2 and the result is "00A1B2".
QString serialHexOf(const X509* cert) {
    const QByteArray bytes = ossl::encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER);
    // Skip the tag and the length octets: what remains is the INTEGER's content.
    qsizetype at = 2;
    // In the long form the first length octet has its top bit set, and its low seven bits count
    // the length octets that follow: 0x81 & 0x7F is 1, so the content starts at 3.
    if (bytes.size() > 1 && (static_cast<unsigned char>(bytes[1]) & 0x80))
        at = 2 + (static_cast<unsigned char>(bytes[1]) & 0x7F);
    return QString::fromLatin1(bytes.mid(at).toHex().toUpper());
}

} // namespace

QString CertificateWithKey::serialHex() const {
    return serialHexOf(m_impl->cert.get());
}

QString CertificateWithKey::thumbprintSha1Hex() const {
    return QString::fromLatin1(QCryptographicHash::hash(der(), QCryptographicHash::Sha1).toHex().toUpper());
}

QString CertificateWithKey::subjectName() const {
    return nameText(X509_get_subject_name(m_impl->cert.get()));
}

QString CertificateWithKey::issuerName() const {
    return nameText(X509_get_issuer_name(m_impl->cert.get()));
}

QDateTime CertificateWithKey::notAfter() const {
    return timeOf(X509_get0_notAfter(m_impl->cert.get()));
}

QDateTime CertificateWithKey::notBefore() const {
    return timeOf(X509_get0_notBefore(m_impl->cert.get()));
}

QByteArray CertificateWithKey::der() const {
    return ossl::encoded(m_impl->cert.get(), i2d_X509);
}

QList<QByteArray> CertificateWithKey::otherNames(const QByteArray& oid) const {
    QList<QByteArray> out;
    const ossl::NamesPtr names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(m_impl->cert.get(), NID_subject_alt_name, nullptr, nullptr)));
    // Without a readable subject-alternative-name extension the list is simply empty.
    if (!names)
        return out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names.get(), i);
        if (gn->type != GEN_OTHERNAME)
            continue;
        char text[80];
        OBJ_obj2txt(text, sizeof text, gn->d.otherName->type_id, 1);
        if (oid != text)
            continue;
        const ASN1_TYPE* value = gn->d.otherName->value;
        switch (value->type) {
        // These types share OpenSSL's ASN1_STRING layout, so one branch reads them all by length.
        // Values of other types are left out of the list.
        case V_ASN1_OCTET_STRING:
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_UTF8STRING:
        case V_ASN1_IA5STRING:
        case V_ASN1_VISIBLESTRING: {
            const ASN1_STRING* s = value->value.asn1_string;
            out << QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
            break;
        }
        default:
            break;
        }
    }
    return out;
}

// False as well for a certificate that is only listed, as it has no key. The certificate goes in
// before the key, so that OpenSSL can check the key against it. The context takes its own
// references to both, but none to keepAlive.
bool CertificateWithKey::useInSslContext(void* sslCtx) const {
    auto* ctx = static_cast<SSL_CTX*>(sslCtx);
    const bool ok = m_impl->key && SSL_CTX_use_certificate(ctx, m_impl->cert.get()) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx, m_impl->key.get()) == 1;
    ERR_clear_error();
    return ok;
}

int CertificateWithKey::keyBits() const {
    return m_impl->key ? EVP_PKEY_get_bits(m_impl->key.get()) : 0;
}

namespace {

// Signs the data's digest with the key; false with OpenSSL's reasons left in its error queue.
bool digestSign(EVP_PKEY* key, const EVP_MD* md, const QByteArray& data, QByteArray& out) {
    MdCtxPtr ctx(EVP_MD_CTX_new());
    size_t len = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const auto size = static_cast<size_t>(data.size());
    // The first EVP_DigestSign, with no output buffer, only asks for the largest size a signature
    // may have; the second one signs.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, bytes, size) != 1)
        return false;
    out = QByteArray(static_cast<qsizetype>(len), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, bytes, size) != 1)
        return false;
    // `len` now holds the bytes really written, which may be fewer than the size asked for above.
    out.truncate(static_cast<qsizetype>(len));
    return true;
}

} // namespace

QByteArray CertificateWithKey::sign(const QByteArray& data, Digest digest) const {
    if (!m_impl->key)
        throw std::runtime_error("certificate listed without its private key");
    const EVP_MD* md = mdOf(digest);
    if (!md)
        throw std::runtime_error("digest not available");
    QByteArray out;
    if (!digestSign(m_impl->key.get(), md, data, out))
        throw std::runtime_error(opensslError("EVP_DigestSign").toStdString());
    return out;
}

bool CertificateWithKey::tokenGone() const {
    if (!keyOnToken() || !m_impl->key)
        return false;
    // Reasons left by earlier calls would otherwise be taken for this token's answer.
    ERR_clear_error();
    QByteArray assinatura;
    // The signature itself is thrown away: making one proves that the key still works.
    if (digestSign(m_impl->key.get(), mdOf(Digest::SHA256), QByteArrayLiteral("token"), assinatura))
        return false;
    bool gone = false;
    // One failure can queue several reasons and the token's own need not come first, so all of
    // them are read, which also leaves the queue empty.
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error())
        gone = gone || Pkcs11Token::saysTokenGone(e);
    return gone;
}

namespace crypto {

QString serialHexOfCertificate(const QByteArray& certificateDer) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(certificateDer.constData());
    CertPtr cert(d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size())));
    ERR_clear_error();
    return cert ? serialHexOf(cert.get()) : QString();
}

QByteArray digest(const QByteArray& data, CertificateWithKey::Digest d) {
    const EVP_MD* md = mdOf(d);
    if (!md)
        throw std::runtime_error("digest not available");
    // Large enough for any digest OpenSSL offers; `len` gives the part used, 32 bytes for SHA-256.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &len, md, nullptr) != 1)
        throw std::runtime_error(opensslError("EVP_Digest").toStdString());
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(len));
}

bool verifySignature(const QByteArray& certificateDer, const QByteArray& data, const QByteArray& signature,
                     CertificateWithKey::Digest d) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(certificateDer.constData());
    CertPtr cert(d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size())));
    const EVP_MD* md = mdOf(d);
    // Unlike digest(), a digest that is not available gives false here, not an exception, as do
    // bytes that are no certificate.
    if (!cert || !md) {
        ERR_clear_error();
        return false;
    }
    // Borrowed from `cert`, so it is not freed here and must not outlive it.
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    MdCtxPtr ctx(EVP_MD_CTX_new());
    // EVP_DigestVerify gives 1 only for a match, 0 or a negative number otherwise, so the result
    // is compared with 1 and not taken as a truth value.
    const bool ok = key && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                     static_cast<size_t>(signature.size()),
                                     reinterpret_cast<const unsigned char*>(data.constData()),
                                     static_cast<size_t>(data.size())) == 1;
    ERR_clear_error();
    return ok;
}

} // namespace crypto
