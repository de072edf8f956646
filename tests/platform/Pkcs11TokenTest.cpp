#include "Pkcs11Token.h"
#include "HttpClient.h"
#include "Pkcs12.h"
#include "SefazProcess.h"
#include "SoftHsmToken.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <optional>
#include <stdexcept>

namespace {

// The test's token, logged out so that each test starts as a fresh run would; skips the test only
// when the token's software is not installed.
#define TOKEN_OR_SKIP(token)                                                                                 \
    QString porQue_;                                                                                         \
    const SoftHsmToken* token = SoftHsmToken::shared(&porQue_);                                              \
    if (!token)                                                                                              \
        GTEST_SKIP() << "no software token: " << porQue_.toStdString();                                      \
    Pkcs11Token::logout(token->module(), token->certificate().serialHex)

using Error = Pkcs11Token::Error;

const QString semCertificado = QStringLiteral("0123ABCD");

// Whether the key signs (and the signature verifies with its certificate).
bool assina(const CertificateWithKey& cert) {
    const QByteArray dados = "<infEvento Id=\"ID1101\">assinado no token</infEvento>";
    try {
        return crypto::verifySignature(cert.der(), dados,
                                       cert.sign(dados, CertificateWithKey::Digest::SHA256),
                                       CertificateWithKey::Digest::SHA256);
    } catch (const std::runtime_error&) {
        return false;
    }
}

TEST(Pkcs11Token, TheKeyOnTheTokenSignsWithEachDigest) {
    TOKEN_OR_SKIP(token);
    Error error;
    auto cert = Pkcs11Token::open(token->module(), token->certificate().serialHex, SoftHsmToken::pin, error);
    ASSERT_EQ(error, Error::None);
    ASSERT_TRUE(cert);
    EXPECT_TRUE(cert->keyOnToken());
    EXPECT_EQ(cert->serialHex(), token->certificate().serialHex);
    EXPECT_EQ(cert->keyBits(), 2048);
    const QByteArray dados = "<infEvento Id=\"ID1101\">assinado no token</infEvento>";
    for (const auto digest : {CertificateWithKey::Digest::SHA1, CertificateWithKey::Digest::SHA256}) {
        SCOPED_TRACE(static_cast<int>(digest));
        const QByteArray assinatura = cert->sign(dados, digest);
        EXPECT_EQ(assinatura.size(), 256);
        EXPECT_TRUE(crypto::verifySignature(cert->der(), dados, assinatura, digest));
        EXPECT_FALSE(crypto::verifySignature(cert->der(), dados + "x", assinatura, digest));
    }
}

TEST(Pkcs11Token, WrongPinIsRefusedThenTheRightOneOpens) {
    TOKEN_OR_SKIP(token);
    const QString serie = token->certificate().serialHex;
    struct Case {
        const char* pin;
        Error expected;
    } cases[] = {
        {"0000", Error::PinIncorrect},
        {"", Error::PinMissing},
        {SoftHsmToken::pin, Error::None},
        // Once the token is logged in the PIN is not asked again in this run.
        {"", Error::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pin);
        Error error;
        const auto cert = Pkcs11Token::open(token->module(), serie, c.pin, error);
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(cert.has_value(), c.expected == Error::None);
    }
    // Logging out forgets the PIN: the next open asks for it again.
    Pkcs11Token::logout(token->module(), serie);
    Error error;
    EXPECT_FALSE(Pkcs11Token::open(token->module(), serie, "", error));
    EXPECT_EQ(error, Error::PinMissing);
}

// A key whose token is gone for the run says so when asked, whether the token was pulled out of its
// slot or stays listed with its sessions or key handles invalid; a token that refuses a signature for
// another reason, or signs, is not gone, and a key read from a file never is.
TEST(Pkcs11Token, AKeyTellsWhenItsTokenIsGoneListedOrNot) {
    TOKEN_OR_SKIP(token);
    const QString modulo = SoftHsmToken::removableModule();
    const QString serie = token->certificate().serialHex;
    token->putBack();
    Error error;
    const auto cert = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error);
    ASSERT_EQ(error, Error::None);
    ASSERT_TRUE(cert);
    struct Caso {
        const char* nome;
        unsigned long ckr; // 0: in its reader
        bool listado;
        bool gone;
    };
    const Caso casos[] = {
        {"in its reader", 0, true, false},       {"device error", 0x30, true, true},
        {"device removed", 0x32, true, true},    {"object handle invalid", 0x82, true, true},
        {"session closed", 0xB0, true, true},    {"session handle invalid", 0xB3, true, true},
        {"token not present", 0xE0, true, true}, {"function failed", 0x06, true, false},
        {"general error", 0x05, true, false},    {"pulled out, device removed", 0x32, false, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.ckr == 0)
            token->putBack();
        else if (c.listado)
            token->loseHandles(c.ckr);
        else
            token->pullOut(c.ckr);
        EXPECT_EQ(Pkcs11Token::holds(modulo, serie), c.listado);
        EXPECT_EQ(cert->tokenGone(), c.gone);
        token->putBack();
        EXPECT_FALSE(cert->tokenGone());
    }
    CertificateWithKey::Error lido;
    const auto arquivo = CertificateWithKey::fromPkcs12(token->certificate().pfx, "1234", lido);
    ASSERT_TRUE(arquivo);
    EXPECT_FALSE(arquivo->tokenGone());
    Pkcs11Token::logout(modulo, serie);
}

// A token that comes back as a real card does after being pulled out or reset keeps what was opened
// before invalid: that key stays gone, and once the module is told so, the certificate opens afresh
// (a new session, the PIN asked again) and signs.
TEST(Pkcs11Token, ATokenFoundGoneOpensAfreshOnceBack) {
    TOKEN_OR_SKIP(token);
    const QString modulo = SoftHsmToken::removableModule();
    const QString serie = token->certificate().serialHex;
    token->putBack();
    Error error;
    const auto antes = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error);
    ASSERT_EQ(error, Error::None);
    ASSERT_TRUE(antes);
    token->putBackAfterReset();
    EXPECT_TRUE(antes->tokenGone());
    Pkcs11Token::forget(modulo, serie);
    EXPECT_FALSE(Pkcs11Token::open(modulo, serie, QByteArray(), error));
    EXPECT_EQ(error, Error::PinMissing);
    const auto depois = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error);
    ASSERT_EQ(error, Error::None);
    ASSERT_TRUE(depois);
    const QByteArray dados = "<infEvento Id=\"ID1101\">depois do reinicio</infEvento>";
    EXPECT_TRUE(crypto::verifySignature(depois->der(), dados,
                                        depois->sign(dados, CertificateWithKey::Digest::SHA256),
                                        CertificateWithKey::Digest::SHA256));
    EXPECT_FALSE(depois->tokenGone());
    EXPECT_TRUE(antes->tokenGone());
    token->putBack();
    Pkcs11Token::logout(modulo, serie);
}

// A certificate that no token holds, looked for as often as every loading of every run may look for
// it, opens no session on the tokens present: their open sessions stay as they were, and the key
// opened before still signs.
TEST(Pkcs11Token, LookingForAMissingCertificateOpensNoSessions) {
    TOKEN_OR_SKIP(token);
    const QString modulo = SoftHsmToken::removableModule();
    const QString serie = token->certificate().serialHex;
    token->putBack();
    Error error;
    const auto cert = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error);
    ASSERT_EQ(error, Error::None);
    ASSERT_TRUE(cert);
    EXPECT_TRUE(assina(*cert));
    const unsigned long abertas = SoftHsmToken::openSessions();
    EXPECT_GT(abertas, 0u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(Pkcs11Token::open(modulo, semCertificado, SoftHsmToken::pin, error));
        EXPECT_EQ(error, Error::CertificateNotFound);
        EXPECT_FALSE(Pkcs11Token::holds(modulo, semCertificado));
    }
    EXPECT_EQ(SoftHsmToken::openSessions(), abertas);
    EXPECT_TRUE(assina(*cert));
    Pkcs11Token::logout(modulo, serie);
}

// The login belongs to the program, not to one session: a logout ends it whatever slot objects hold
// the session it was made in, also after a certificate was looked for in vain, and after the token
// was found gone and its slots listed afresh while the key opened before was still in use. A wrong
// PIN is then refused, and the key opened before no longer signs.
TEST(Pkcs11Token, ALogoutEndsTheLoginWhereverItsSessionIsHeld) {
    TOKEN_OR_SKIP(token);
    const QString modulo = SoftHsmToken::removableModule();
    const QString serie = token->certificate().serialHex;
    token->putBack();
    const struct Caso {
        const char* nome;
        bool perdido; // the token found gone before the look-up
    } casos[] = {
        {"after a certificate looked for in vain", false},
        {"after the token was found gone and a certificate looked for in vain", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Error error;
        const auto antes = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error);
        ASSERT_EQ(error, Error::None);
        ASSERT_TRUE(antes);
        EXPECT_TRUE(assina(*antes));
        if (c.perdido)
            Pkcs11Token::forget(modulo, serie);
        EXPECT_FALSE(Pkcs11Token::open(modulo, semCertificado, SoftHsmToken::pin, error));
        EXPECT_EQ(error, Error::CertificateNotFound);

        Pkcs11Token::logout(modulo, serie);
        EXPECT_FALSE(Pkcs11Token::open(modulo, serie, "0000", error));
        EXPECT_EQ(error, Error::PinIncorrect);
        EXPECT_FALSE(Pkcs11Token::open(modulo, serie, QByteArray(), error));
        EXPECT_EQ(error, Error::PinMissing);
        EXPECT_FALSE(assina(*antes));

        const auto depois = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error);
        ASSERT_EQ(error, Error::None);
        ASSERT_TRUE(depois);
        EXPECT_TRUE(assina(*depois));
        Pkcs11Token::logout(modulo, serie);
    }
}

// A token found gone is opened afresh each time, and the sessions of the slot objects it no longer
// uses are closed once no key opened through them is in use: the token's open sessions do not grow
// with the times it is found gone. A key still in use keeps its sessions (and signs while the token
// answers) until it is done with.
TEST(Pkcs11Token, ATokenFoundGoneAgainAndAgainKeepsItsSessionsBounded) {
    TOKEN_OR_SKIP(token);
    const QString modulo = SoftHsmToken::removableModule();
    const QString serie = token->certificate().serialHex;
    token->putBack();
    const auto abrir = [&] {
        Error error;
        auto cert = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error);
        EXPECT_EQ(error, Error::None);
        return cert;
    };
    std::optional<CertificateWithKey> chave;
    // Found gone and opened afresh with no key held: what the slot had open is closed, so the
    // sessions counted after the first time are those of the token's slot object alone.
    const auto perdidoEReaberto = [&] {
        chave.reset();
        Pkcs11Token::forget(modulo, serie);
        chave = abrir();
        ASSERT_TRUE(chave);
        EXPECT_TRUE(assina(*chave));
    };
    perdidoEReaberto();
    const unsigned long abertas = SoftHsmToken::openSessions();
    EXPECT_GT(abertas, 0u);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        perdidoEReaberto();
        EXPECT_EQ(SoftHsmToken::openSessions(), abertas);
    }

    // Found gone while the key opened before is held: its sessions stay open (and it signs, the token
    // being there) beside those of the new slot object, until it is done with.
    ASSERT_TRUE(chave);
    Pkcs11Token::forget(modulo, serie);
    std::optional<CertificateWithKey> outra = abrir();
    ASSERT_TRUE(outra);
    EXPECT_TRUE(assina(*outra));
    EXPECT_TRUE(assina(*chave));
    EXPECT_GT(SoftHsmToken::openSessions(), abertas);
    outra.reset();
    perdidoEReaberto();
    EXPECT_EQ(SoftHsmToken::openSessions(), abertas);
    Pkcs11Token::logout(modulo, serie);
}

TEST(Pkcs11Token, MissingModuleOrCertificateSaysWhich) {
    TOKEN_OR_SKIP(token);
    Error error;
    EXPECT_FALSE(Pkcs11Token::open(QStringLiteral("/nao/existe/modulo.so"), token->certificate().serialHex,
                                   SoftHsmToken::pin, error));
    EXPECT_EQ(error, Error::ModuleNotLoaded);
    EXPECT_FALSE(Pkcs11Token::open(token->module(), QStringLiteral("0123ABCD"), SoftHsmToken::pin, error));
    EXPECT_EQ(error, Error::CertificateNotFound);

    const QList<QByteArray> lista = Pkcs11Token::certificates(token->module(), error);
    EXPECT_EQ(error, Error::None);
    ASSERT_EQ(lista.size(), 1);
    EXPECT_EQ(crypto::serialHexOfCertificate(lista.first()), token->certificate().serialHex);
    Pkcs11Token::certificates(QStringLiteral("/nao/existe/modulo.so"), error);
    EXPECT_EQ(error, Error::ModuleNotLoaded);
}

// The SEFAZ stand-in asks for a client certificate: the token's key answers it in the handshake.
TEST(Pkcs11Token, TheTokenKeyIsTheTlsClientKey) {
    TOKEN_OR_SKIP(token);
    Error error;
    auto cert = Pkcs11Token::open(token->module(), token->certificate().serialHex, SoftHsmToken::pin, error);
    ASSERT_TRUE(cert);
    SefazProcess sefaz(token->factory());
    sefaz.setResponse(QStringLiteral("NFeDistribuicaoDFe.asmx.xml"), "<retDistDFeInt/>");
    for (const TlsVersions versao : {TlsVersions::Tls12Only, TlsVersions::Tls12OrLater}) {
        SCOPED_TRACE(static_cast<int>(versao));
        HttpRequest r;
        r.method = "POST";
        r.url = sefaz.url(QStringLiteral("/ws/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx"));
        r.body = "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
                 "<nfeDistDFeInteresse/></soap12:Body></soap12:Envelope>";
        r.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/soap+xml; charset=utf-8"));
        r.caFile = sefaz.caFile();
        r.tls = versao;
        r.clientCertificate = &*cert;
        const HttpResponse resposta = performHttp(r);
        EXPECT_EQ(resposta.status, 200);
        EXPECT_EQ(resposta.body, "<retDistDFeInt/>");
    }
    const auto pedidos = sefaz.requests();
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_TRUE(pedidos.last()[QStringLiteral("client")].toString().contains(
        QStringLiteral("EMPRESA TESTE LTDA:11222333000181")));
}

} // namespace
