/*
 * Builds X.509 certificates in memory with OpenSSL. The constructor makes an RSA key and a
 * self-signed CA certificate, which stay in m_impl for the factory's life; issue() then makes a
 * fresh key and a certificate signed by that CA, and hands them back as PEM and PKCS#12 bytes.
 * company() and person() only fill in options and go through issue(). The CA must be complete
 * first, since each issued certificate takes its issuer name and authority key identifier from it.
 */
#include "CertificateFactory.h"

#include "OpenSslOwners.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <stdexcept>

namespace {

using ossl::BioPtr;
using ossl::BnPtr;
using ossl::CertPtr;
using ossl::KeyPtr;

// Turns a failed step into an exception that names it, so the test stops there and not later on a
// half-made certificate.
void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

// The value is in OpenSSL's configuration syntax. The context carries both certificates because
// "hash" is computed from the subject's public key and "keyid" is read from the issuer's
// extensions, so those must already be set. X509_add_ext stores a copy, and ext is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    const ossl::ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext.get(), -1);
}

// Ownership moves inwards at each step: the octets into the type, the type into the name, the name
// into the list. Only the list is left for the caller to free.
void addOtherName(GENERAL_NAMES* names, const char* oid, const QByteArray& value) {
    GENERAL_NAME* gn = GENERAL_NAME_new();
    ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char*>(value.constData()),
                          static_cast<int>(value.size()));
    ASN1_TYPE* type = ASN1_TYPE_new();
    ASN1_TYPE_set(type, V_ASN1_OCTET_STRING, octets);
    GENERAL_NAME_set0_othername(gn, OBJ_txt2obj(oid, 1), type);
    sk_GENERAL_NAME_push(names, gn);
}

// Drops the DER tag and the length byte, which is a single byte for contents up to 127 bytes. The
// sign byte stays: serial 0x80 is encoded 02 02 00 80 and gives "0080".
QString serialOf(X509* cert) {
    const QByteArray bytes = ossl::encoded(X509_get0_serialNumber(cert), i2d_ASN1_INTEGER);
    return QString::fromLatin1(bytes.mid(2).toHex().toUpper());
}

} // namespace

struct CertificateFactory::Impl {
    KeyPtr caKey;
    CertPtr caCert;
};

CertificateFactory::CertificateFactory(const QString& caName)
    : m_impl(std::make_unique<Impl>()) {
    static std::once_flag once;
    // Providers are loaded for the whole process, hence once. Loading one explicitly stops OpenSSL
    // from loading the default one by itself, so both are named; RC2 comes from "legacy".
    std::call_once(once, [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
    });
    m_impl->caKey.reset(EVP_RSA_gen(2048));
    m_impl->caCert.reset(X509_new());
    X509* ca = m_impl->caCert.get();
    // Versions count from zero: 2 means X.509 v3, the one that allows extensions.
    X509_set_version(ca, 2);
    const BnPtr bn(BN_new());
    BN_rand(bn.get(), 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(ca));
    // Two days back, so the CA is already valid when a certificate with the default daysBefore of
    // 1 begins.
    X509_gmtime_adj(X509_getm_notBefore(ca), -2 * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(ca), 3650L * 24 * 3600);
    X509_set_pubkey(ca, m_impl->caKey.get());
    X509_NAME* name = X509_get_subject_name(ca);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("BR"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("ICP-Brasil"),
                               -1, -1, 0);
    const QByteArray cn = caName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    // Copies the name, so it has to follow the last entry; the issuer equal to the subject makes
    // the CA self-issued.
    X509_set_issuer_name(ca, name);
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Issued certificates copy this identifier through "keyid:always", which fails when the issuer
    // has none.
    addExtension(ca, ca, NID_subject_key_identifier, "hash");
    check(X509_sign(ca, m_impl->caKey.get(), EVP_sha256()) > 0, "CA signing");
}

CertificateFactory::~CertificateFactory() = default;

QByteArray CertificateFactory::caPem() const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), m_impl->caCert.get());
    return ossl::drain(bio.get());
}

CertificateFactory::Issued CertificateFactory::issue(const Options& o, const QByteArray& password) const {
    KeyPtr key(EVP_RSA_gen(2048));
    CertPtr cert(X509_new());
    X509* c = cert.get();
    X509_set_version(c, 2);
    if (o.serialHex.isEmpty()) {
        const BnPtr bn(BN_new());
        // With 63 bits and the top one set, the serial always fills 8 bytes without a sign byte,
        // so serialHex has 16 digits.
        BN_rand(bn.get(), 63, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
        BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(c));
    } else {
        // BN_hex2bn allocates the number when given a null pointer, and BnPtr then owns it. The
        // serial reported back is the DER form, so "0012" returns as "12".
        BIGNUM* read = nullptr;
        BN_hex2bn(&read, o.serialHex.constData());
        const BnPtr bn(read);
        BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(c));
    }
    // Both limits are offsets from now: daysBefore 10 with daysAfter -1 gives a certificate valid
    // from ten days ago until yesterday.
    X509_gmtime_adj(X509_getm_notBefore(c), -static_cast<long>(o.daysBefore) * 24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(c), static_cast<long>(o.daysAfter) * 24 * 3600);
    X509_set_pubkey(c, key.get());
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("BR"), -1, -1,
                               0);
    const QByteArray org = o.organization.toUtf8();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(org.constData()), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "OU", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Certificado PJ A1"), -1, -1, 0);
    const QByteArray cn = o.commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(c, X509_get_subject_name(m_impl->caCert.get()));

    addExtension(c, m_impl->caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(c, m_impl->caCert.get(), NID_key_usage,
                 "critical,digitalSignature,nonRepudiation,keyEncipherment");
    QStringList usages;
    if (o.clientAuth)
        usages << QStringLiteral("clientAuth");
    if (o.serverAuth)
        usages << QStringLiteral("serverAuth");
    // With neither usage asked for, the extension is left out, which sets no limit on extended
    // usage.
    if (!usages.isEmpty())
        addExtension(c, m_impl->caCert.get(), NID_ext_key_usage, usages.join(u',').toLatin1().constData());
    addExtension(c, m_impl->caCert.get(), NID_authority_key_identifier, "keyid:always");

    const ossl::NamesPtr names(sk_GENERAL_NAME_new_null());
    if (!o.otherNameCnpj.isEmpty())
        addOtherName(names.get(), "2.16.76.1.3.3", o.otherNameCnpj);
    if (!o.otherNamePessoa.isEmpty())
        addOtherName(names.get(), "2.16.76.1.3.1", o.otherNamePessoa);
    for (const QString& dns : o.dnsNames) {
        GENERAL_NAME* gn = GENERAL_NAME_new();
        ASN1_IA5STRING* s = ASN1_IA5STRING_new();
        ASN1_STRING_set(s, dns.toLatin1().constData(), -1);
        GENERAL_NAME_set0_value(gn, GEN_DNS, s);
        sk_GENERAL_NAME_push(names.get(), gn);
    }
    for (const QString& ip : o.ipAddresses) {
        GENERAL_NAME* gn = a2i_GENERAL_NAME(nullptr, nullptr, nullptr, GEN_IPADD, ip.toLatin1().data(), 0);
        sk_GENERAL_NAME_push(names.get(), gn);
    }
    if (sk_GENERAL_NAME_num(names.get()) > 0)
        X509_add1_ext_i2d(c, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT);
    // The signature covers everything set above, so any new field or extension must be added
    // before it.
    check(X509_sign(c, m_impl->caKey.get(), EVP_sha256()) > 0, "certificate signing");

    Issued out;
    out.serialHex = serialOf(c);
    {
        BioPtr bio(BIO_new(BIO_s_mem()));
        PEM_write_bio_X509(bio.get(), c);
        out.certPem = ossl::drain(bio.get());
    }
    {
        BioPtr bio(BIO_new(BIO_s_mem()));
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        out.keyPem = ossl::drain(bio.get());
    }
    const ossl::CertListPtr chain(sk_X509_new_null());
    // The push takes no reference: the CA certificate still belongs to m_impl, and freeing the
    // list must leave it alone.
    sk_X509_push(chain.get(), m_impl->caCert.get());
    // Zero leaves the choice of algorithm to OpenSSL's defaults.
    const int keyNid = o.legacyEncryption ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : 0;
    const int certNid = o.legacyEncryption ? NID_pbe_WithSHA1And40BitRC2_CBC : 0;
    const ossl::P12Ptr p12(PKCS12_create(password.constData(), "tarvelin", o.withoutKey ? nullptr : key.get(),
                                         c, chain.get(), keyNid, certNid, 0, 0, 0));
    check(p12 != nullptr, "PKCS12_create");
    BioPtr bio(BIO_new(BIO_s_mem()));
    i2d_PKCS12_bio(bio.get(), p12.get());
    out.pfx = ossl::drain(bio.get());
    return out;
}

CertificateFactory::Issued CertificateFactory::company(const QByteArray& password) const {
    Options o;
    // The same number as in the default common name; change both together.
    o.otherNameCnpj = "11222333000181";
    return issue(o, password);
}

CertificateFactory::Issued CertificateFactory::person(const QByteArray& password) const {
    Options o;
    o.commonName = QStringLiteral("FULANO DE TAL");
    // Reads as 01011980, the birth date, then 11144477735, the CPF, then zeros. The common name
    // carries no number, so the CPF is found only here.
    o.otherNamePessoa = "0101198011144477735000000000000000000000";
    return issue(o, password);
}
