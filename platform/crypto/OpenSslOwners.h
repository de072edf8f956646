#pragma once

// Owners of OpenSSL objects, for the few places that speak OpenSSL directly (the crypto layer, the
// stand-ins' certificates and TLS, the tests' certificate factory). Everything else goes through
// Pkcs12.h. Each object the library hands out has one owner type here, so every path frees it once.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>

#include <memory>

namespace ossl {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using P12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

// A stack of certificates together with the certificates in it.
struct CertStackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using CertStackPtr = std::unique_ptr<STACK_OF(X509), CertStackFree>;
// A stack of certificates that others own: only the stack is freed.
struct CertListFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};
using CertListPtr = std::unique_ptr<STACK_OF(X509), CertListFree>;

// Bytes the library allocated for the caller (what the i2d_* functions write).
struct BytesFree {
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
using BytesPtr = std::unique_ptr<unsigned char, BytesFree>;

// The DER encoding `i2d` writes for `object`; empty when it fails.
template <typename T>
QByteArray encoded(const T* object, int (*i2d)(const T*, unsigned char**)) {
    unsigned char* out = nullptr;
    const int length = i2d(object, &out);
    const BytesPtr owner(out);
    return length > 0 ? QByteArray(reinterpret_cast<const char*>(out), length) : QByteArray();
}

// Everything written into a memory BIO.
inline QByteArray drain(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

} // namespace ossl
