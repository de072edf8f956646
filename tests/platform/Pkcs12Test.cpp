#include "Pkcs12.h"
#include "CertificateFactory.h"
#include "OpenSslOwners.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The certificate object a read certificate hands to a TLS context: one reading, one object.
const void* certificateObject(const CertificateWithKey& c) {
    const ossl::SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    EXPECT_TRUE(c.useInSslContext(ctx.get()));
    return SSL_CTX_get0_certificate(ctx.get()); // compared only; the certificate keeps its own reference
}

// The same certificate and key in a new PFX: other bytes (a new salt), same content.
QByteArray savedAgain(const CertificateFactory::Issued& issued, const char* password) {
    const ossl::BioPtr certBio(
        BIO_new_mem_buf(issued.certPem.constData(), static_cast<int>(issued.certPem.size())));
    const ossl::BioPtr keyBio(
        BIO_new_mem_buf(issued.keyPem.constData(), static_cast<int>(issued.keyPem.size())));
    const ossl::CertPtr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    const ossl::KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    const ossl::P12Ptr p12(
        PKCS12_create(password, "tarvelin", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
    const ossl::BioPtr out(BIO_new(BIO_s_mem()));
    i2d_PKCS12_bio(out.get(), p12.get());
    return ossl::drain(out.get());
}

} // namespace

// A set-up repeated for every document reads the company's PFX each time: the same bytes with the
// same password give the certificate read the first time; anything else is read anew.
TEST(Pkcs12, TheSameFileAndPasswordAreReadOnce) {
    const CertificateFactory ca;
    const CertificateFactory::Issued issued = ca.company("1234");
    CertificateWithKey::Error error{};
    const auto first = CertificateWithKey::fromPkcs12(issued.pfx, "1234", error);
    ASSERT_TRUE(first);
    // Equal bytes in another buffer, as a new read of the server's row brings them.
    const auto again = CertificateWithKey::fromPkcs12(QByteArray(issued.pfx.constData(), issued.pfx.size()),
                                                      QByteArray("1234"), error);
    ASSERT_TRUE(again);
    EXPECT_EQ(certificateObject(*again), certificateObject(*first));

    // The same certificate saved again (other bytes) is read anew, and reads the same.
    const QByteArray resaved = savedAgain(issued, "1234");
    ASSERT_NE(resaved, issued.pfx);
    const auto fromResaved = CertificateWithKey::fromPkcs12(resaved, "1234", error);
    ASSERT_TRUE(fromResaved);
    EXPECT_NE(certificateObject(*fromResaved), certificateObject(*first));
    EXPECT_EQ(fromResaved->serialHex(), first->serialHex());
    EXPECT_EQ(fromResaved->der(), first->der());

    // Another company's file is another certificate.
    const auto other = CertificateWithKey::fromPkcs12(ca.company("1234").pfx, "1234", error);
    ASSERT_TRUE(other);
    EXPECT_NE(other->serialHex(), first->serialHex());

    // The key read once signs as the key read from the file.
    const QByteArray data("evento");
    EXPECT_TRUE(crypto::verifySignature(first->der(), data,
                                        again->sign(data, CertificateWithKey::Digest::SHA256),
                                        CertificateWithKey::Digest::SHA256));
}

// Only a successful reading is kept: a wrong password is refused every time, before and after the
// right one was given, and never lends the certificate read with the right one.
TEST(Pkcs12, AWrongPasswordIsRefusedEveryTime) {
    const CertificateFactory ca;
    const CertificateFactory::Issued issued = ca.company("1234");
    struct Case {
        const char* caso;
        QByteArray pfx;
        QByteArray password;
        bool reads;
        CertificateWithKey::Error error;
    } cases[] = {
        {"wrong first", issued.pfx, "4321", false, CertificateWithKey::Error::WrongPassword},
        {"wrong again", issued.pfx, "4321", false, CertificateWithKey::Error::WrongPassword},
        {"right", issued.pfx, "1234", true, CertificateWithKey::Error::None},
        {"wrong after the right one", issued.pfx, "4321", false, CertificateWithKey::Error::WrongPassword},
        {"empty after the right one", issued.pfx, "", false, CertificateWithKey::Error::WrongPassword},
        {"right again", issued.pfx, "1234", true, CertificateWithKey::Error::None},
        {"no PFX", "not a pfx", "1234", false, CertificateWithKey::Error::NotPkcs12},
        {"no PFX again", "not a pfx", "1234", false, CertificateWithKey::Error::NotPkcs12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caso);
        CertificateWithKey::Error error = CertificateWithKey::Error::None;
        const auto read = CertificateWithKey::fromPkcs12(c.pfx, c.password, error);
        EXPECT_EQ(read.has_value(), c.reads);
        EXPECT_EQ(error, c.error);
    }
}

// Set-ups on several threads read the same file at once.
TEST(Pkcs12, ThreadsReadingTheSameFileAtOnceAllGetIt) {
    const CertificateFactory ca;
    const CertificateFactory::Issued issued = ca.company("1234");
    constexpr int threads = 8;
    std::latch start(threads);
    std::atomic<int> read{0};
    std::vector<QString> serials(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 20; ++i) {
                CertificateWithKey::Error error{};
                const auto c = CertificateWithKey::fromPkcs12(issued.pfx, "1234", error);
                if (c && c->serialHex() == issued.serialHex)
                    ++read;
                CertificateWithKey::Error wrong{};
                if (CertificateWithKey::fromPkcs12(issued.pfx, "errada", wrong) ||
                    wrong != CertificateWithKey::Error::WrongPassword)
                    --read;
            }
        });
    for (std::thread& t : pool)
        t.join();
    EXPECT_EQ(read.load(), threads * 20);
}
