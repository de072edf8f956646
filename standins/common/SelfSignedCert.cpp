/*
 * Makes an RSA key and a certificate signed with that same key, all in memory, and returns both as
 * PEM text. The certificate is filled in first and signed last, because the signature covers its
 * fields and extensions. Steps wrapped in check() throw on failure, so no pair is returned after
 * one of them fails.
 */
#include "SelfSignedCert.h"

#include "OpenSslOwners.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

using ossl::BioPtr;
using ossl::CertPtr;
using ossl::ExtPtr;
using ossl::KeyPtr;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

} // namespace

PemPair makeSelfSignedLocalhost() {
    KeyPtr key(EVP_RSA_gen(2048));
    check(key != nullptr, "RSA key generation failed");

    CertPtr cert(X509_new());
    check(cert != nullptr, "X509_new failed");
    // Versions count from zero: 2 means X.509 v3, the first that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(time(nullptr)));
    // Starts an hour ago, so a client whose clock runs slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Clients match the host they dialled against the alternative names; CA:TRUE lets the
    // certificate act as its own trust anchor.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
        check(ext != nullptr && X509_add_ext(cert.get(), ext.get(), -1) == 1, "certificate extension failed");
    }
    // X509_sign returns the signature's size, not 1, hence the comparison with zero.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "certificate signing failed");

    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "PEM write failed");
    check(PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM write failed");
    return {ossl::drain(certBio.get()), ossl::drain(keyBio.get())};
}
