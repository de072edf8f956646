#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// A certificate with its private key, as read from a PKCS#12 (PFX) file. The key never leaves this
// object: it only signs. Copies share the same key.
class CertificateWithKey {
public:
    enum class Error { None, NotPkcs12, WrongPassword, NoPrivateKey };

    // Reads PFX bytes with a password; `error` tells why nothing was read (old files encrypted with
    // RC2 or 3DES are read too). The same bytes with the same password give the certificate read
    // the first time (within the process), sharing its key.
    static std::optional<CertificateWithKey> fromPkcs12(const QByteArray& pfx, const QByteArray& password,
                                                        Error& error);
    // A certificate whose key lives on a token: `x509` and `evpPkey` (an X509* and an EVP_PKEY*, given
    // as void* so that callers need no OpenSSL header) are taken over; the key only refers to the
    // token, and `keepAlive` keeps the token's module open for as long as any copy lives.
    static CertificateWithKey onToken(void* x509, void* evpPkey, std::shared_ptr<void> keepAlive);
    // A token's certificate as it is listed before any PIN is entered (DER bytes): its data only, for
    // a picker; it neither signs nor serves TLS. Nothing when the bytes are no certificate.
    static std::optional<CertificateWithKey> listedOnToken(const QByteArray& certificateDer);

    // The key is on a token or card (A3), not read from a file (A1).
    bool keyOnToken() const;

    // The DER INTEGER content of the serial, most significant byte first, as upper-case hex pairs:
    // a serial whose first bit is set keeps its leading "00".
    QString serialHex() const;
    QString thumbprintSha1Hex() const;
    // Distinguished names as "C=BR, O=ICP-Brasil, ..., CN=...", in the order they are encoded.
    QString subjectName() const;
    QString issuerName() const;
    QDateTime notAfter() const;
    QDateTime notBefore() const;
    QByteArray der() const;
    // The value of each "other name" of the subject-alternative-name extension with that OID, in
    // order of appearance (the content bytes of a string value).
    QList<QByteArray> otherNames(const QByteArray& oid) const;
    int keyBits() const;
    // Puts this certificate and its key into an OpenSSL SSL_CTX (given as void* so that callers need
    // no OpenSSL header), for a TLS client that must present it. False when OpenSSL refuses.
    bool useInSslContext(void* sslCtx) const;

    enum class Digest { MD2, MD4, MD5, SHA1, SHA256, SHA512 };
    // PKCS#1 v1.5 signature of the data's digest with the private key. Throws std::runtime_error.
    QByteArray sign(const QByteArray& data, Digest digest) const;
    // Asks the token once more for a signature: true when it answers that it is gone for this run
    // (Pkcs11Token::saysTokenGone), whether or not its module still lists it. False for a key read
    // from a file, and when the token signs or fails for another reason.
    bool tokenGone() const;

    struct Impl;

private:
    static std::optional<CertificateWithKey> readPkcs12(const QByteArray& pfx, const QByteArray& password,
                                                        Error& error);
    explicit CertificateWithKey(std::shared_ptr<Impl> impl)
        : m_impl(std::move(impl)) {}
    std::shared_ptr<Impl> m_impl;
};

namespace crypto {

// The serial of a DER certificate as serialHex() gives it; empty when the bytes are no certificate.
QString serialHexOfCertificate(const QByteArray& certificateDer);

// The digest of the data; throws std::runtime_error for an algorithm this build cannot compute.
QByteArray digest(const QByteArray& data, CertificateWithKey::Digest digest);

// Checks a PKCS#1 v1.5 signature against the public key of a DER certificate.
bool verifySignature(const QByteArray& certificateDer, const QByteArray& data, const QByteArray& signature,
                     CertificateWithKey::Digest digest);

} // namespace crypto
