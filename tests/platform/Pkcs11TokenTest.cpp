#include "Pkcs11Token.h"
#include "HttpClient.h"
#include "Pkcs12.h"
#include "SefazProcess.h"
#include "SoftHsmToken.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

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

// A token found gone is opened afresh each time, through a new session that takes the place of the
// one its keys were opened through: the token's open sessions do not grow with the times it is found
// gone, also while a key opened before sits idle in another company's hands. That key no longer
// signs (its session is closed) and says its token is gone, so its holder loads it again.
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

    // A key held, idle, while another component finds the token gone and opens it afresh again and
    // again.
    const std::optional<CertificateWithKey> parada = abrir();
    ASSERT_TRUE(parada);
    EXPECT_TRUE(assina(*parada));
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        perdidoEReaberto();
        EXPECT_LE(SoftHsmToken::openSessions(), abertas);
    }
    EXPECT_FALSE(assina(*parada));
    EXPECT_TRUE(parada->tokenGone());
    const auto recarregada = abrir();
    ASSERT_TRUE(recarregada);
    EXPECT_TRUE(assina(*recarregada));
    EXPECT_LE(SoftHsmToken::openSessions(), abertas);
    Pkcs11Token::logout(modulo, serie);
}

// Another reader's failure touches no other token: with a reader whose card answers its token info
// with an error listed after the token's slot, looking for certificates (the token's, another
// company's not plugged in) leaves the key in use signing, and the token's certificate opens, also
// once it was found gone, without a session more than before.
TEST(Pkcs11Token, AnotherReadersFailureLeavesTheTokenAlone) {
    TOKEN_OR_SKIP(token);
    const QString modulo = SoftHsmToken::removableModule();
    const QString serie = token->certificate().serialHex;
    token->putBack();
    const struct Caso {
        const char* nome;
        void (SoftHsmToken::*falhar)(unsigned long) const;
        unsigned long ckr;
    } casos[] = {
        {"token info: device error", &SoftHsmToken::otherReaderFailsTokenInfo, 0x30},
        {"token info: token not recognised", &SoftHsmToken::otherReaderFailsTokenInfo, 0xE1},
        {"sessions refused: device removed", &SoftHsmToken::otherReaderRefusesSessions, 0x32},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Error error;
        const auto emUso = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error);
        ASSERT_EQ(error, Error::None);
        ASSERT_TRUE(emUso);
        const unsigned long abertas = SoftHsmToken::openSessions();
        (token->*c.falhar)(c.ckr);
        EXPECT_FALSE(Pkcs11Token::open(modulo, semCertificado, SoftHsmToken::pin, error));
        EXPECT_EQ(error, Error::CertificateNotFound);
        EXPECT_TRUE(assina(*emUso));
        EXPECT_FALSE(emUso->tokenGone());
        EXPECT_TRUE(Pkcs11Token::holds(modulo, serie));
        const QList<QByteArray> lista = Pkcs11Token::certificates(modulo, error);
        EXPECT_EQ(error, Error::None);
        EXPECT_EQ(lista.size(), 1);
        const auto outra = Pkcs11Token::open(modulo, serie, QByteArray(), error);
        EXPECT_EQ(error, Error::None);
        ASSERT_TRUE(outra);
        EXPECT_TRUE(assina(*outra));

        Pkcs11Token::forget(modulo, serie);
        const auto reaberta = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error);
        EXPECT_EQ(error, Error::None);
        ASSERT_TRUE(reaberta);
        EXPECT_TRUE(assina(*reaberta));
        EXPECT_LE(SoftHsmToken::openSessions(), abertas);
        token->clearFaults();
        Pkcs11Token::logout(modulo, serie);
    }
}

// A reader listed anew whose token refuses sessions (a card pulled between listing and use, one that
// lists but refuses sessions, the session limit) makes no call wait: looking for a certificate
// answers, found on the token that works or not found, and so do the calls after it. The bound of the
// wait only keeps a broken build from hanging the test program.
TEST(Pkcs11Token, AReaderThatRefusesSessionsMakesNoCallWait) {
    TOKEN_OR_SKIP(token);
    const QString modulo = SoftHsmToken::removableModule();
    const QString serie = token->certificate().serialHex;
    token->putBack();
    for (const unsigned long ckr : {0x32ul, 0xB5ul, 0x30ul}) {
        SCOPED_TRACE(ckr);
        token->otherReaderRefusesSessions(ckr);
        std::packaged_task<std::pair<Error, Error>()> tarefa([&] {
            Error semCert = Error::None;
            Error comCert = Error::None;
            Pkcs11Token::open(modulo, semCertificado, SoftHsmToken::pin, semCert);
            const auto cert = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, comCert);
            if (cert && !assina(*cert))
                comCert = Error::Other;
            Pkcs11Token::logout(modulo, serie);
            return std::pair{semCert, comCert};
        });
        auto resposta = tarefa.get_future();
        std::thread(std::move(tarefa)).detach();
        if (resposta.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "a token call is still waiting";
            // Whatever waits holds the token layer: no later test could run.
            std::fflush(nullptr);
            std::_Exit(1);
        }
        const auto [semCert, comCert] = resposta.get();
        EXPECT_EQ(semCert, Error::CertificateNotFound);
        EXPECT_EQ(comCert, Error::None);
        token->clearFaults();
    }
}

// A module whose entry points do not answer as one initialised for this program (C_GetSlotList
// saying it is not initialised, as a proxy's second instance does) is refused, not taken for one
// holding no token; once it answers, it is loaded and its token's certificate opens.
TEST(Pkcs11Token, AModuleWhoseEntryPointsDoNotAnswerIsRefused) {
    TOKEN_OR_SKIP(token);
    // A module of its own, loaded first by this test.
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QString modulo = pasta.filePath(QStringLiteral("modulo.so"));
    ASSERT_TRUE(QFile::copy(SoftHsmToken::removableModule(), modulo));
    const QString serie = token->certificate().serialHex;
    token->slotListFails(0x190);
    Error error;
    EXPECT_FALSE(Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error));
    EXPECT_EQ(error, Error::ModuleNotLoaded);
    EXPECT_TRUE(Pkcs11Token::certificates(modulo, error).isEmpty());
    EXPECT_EQ(error, Error::ModuleNotLoaded);
    EXPECT_FALSE(Pkcs11Token::holds(modulo, serie));
    token->clearFaults();
    const auto cert = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error);
    EXPECT_EQ(error, Error::None);
    ASSERT_TRUE(cert);
    EXPECT_TRUE(assina(*cert));
    Pkcs11Token::logout(modulo, serie);
}

// A token holds one PIN: once it is logged in, another company's certificate on it opened with
// another PIN (a wrong one kept in that company's registration) is refused as a wrong PIN without the
// PIN reaching the token, while no PIN, or the right one, opens it. After a logout the token checks
// the PIN again.
TEST(Pkcs11Token, AnotherPinOnALoggedInTokenIsRefusedWithoutReachingIt) {
    TOKEN_OR_SKIP(token);
    const QString modulo = SoftHsmToken::removableModule();
    const QString serieA = token->certificate().serialHex;
    const QString serieB = token->secondCompany().serialHex;
    token->putBack();
    Error error;
    const auto a = Pkcs11Token::open(modulo, serieA, SoftHsmToken::pin, error);
    ASSERT_EQ(error, Error::None);
    ASSERT_TRUE(a);
    const unsigned long logins = SoftHsmToken::logins();
    struct Caso {
        const char* pin;
        Error esperado;
    } casos[] = {
        {"0000", Error::PinIncorrect},
        {"43210", Error::PinIncorrect},
        {"", Error::None},
        {SoftHsmToken::pin, Error::None},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.pin);
        const auto b = Pkcs11Token::open(modulo, serieB, c.pin, error);
        EXPECT_EQ(error, c.esperado);
        EXPECT_EQ(b.has_value(), c.esperado == Error::None);
        if (b) {
            EXPECT_TRUE(assina(*b));
        }
        EXPECT_EQ(SoftHsmToken::logins(), logins);
    }
    EXPECT_TRUE(assina(*a));

    Pkcs11Token::logout(modulo, serieA);
    EXPECT_FALSE(Pkcs11Token::open(modulo, serieB, "0000", error));
    EXPECT_EQ(error, Error::PinIncorrect);
    EXPECT_EQ(SoftHsmToken::logins(), logins + 1);
    Pkcs11Token::logout(modulo, serieB);
    token->removeSecondCompany();
}

// The token's one session serves a search and a signature one at a time: keys signing in several
// threads while others look for certificates on the same token all sign.
TEST(Pkcs11Token, KeysSignWhileOtherThreadsLookForCertificates) {
    TOKEN_OR_SKIP(token);
    const QString modulo = SoftHsmToken::removableModule();
    const QString serie = token->certificate().serialHex;
    token->putBack();
    Error error;
    const auto cert = Pkcs11Token::open(modulo, serie, SoftHsmToken::pin, error);
    ASSERT_TRUE(cert);
    std::atomic<int> assinadas{0};
    std::atomic<int> achadas{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                if (assina(*cert))
                    ++assinadas;
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                Error e;
                if (Pkcs11Token::holds(modulo, serie) && Pkcs11Token::certificates(modulo, e).size() == 1 &&
                    Pkcs11Token::open(modulo, serie, QByteArray(), e))
                    ++achadas;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(assinadas.load(), 60);
    EXPECT_EQ(achadas.load(), 40);
    Pkcs11Token::logout(modulo, serie);
}

// The p11-kit proxy, named as the module, reaches the tokens of the modules it is configured with
// (SoftHSM2's, as Debian configures it): the token's certificate is listed, opens and signs, and
// however often the token is found gone and opened afresh, its sessions stay bounded.
TEST(Pkcs11Token, ThroughTheP11KitProxy) {
    TOKEN_OR_SKIP(token);
    const QString proxy = QStringLiteral("/usr/lib/x86_64-linux-gnu/libp11-kit.so.0");
    if (!QFile::exists(proxy) || !QFile::exists(QStringLiteral("/usr/share/p11-kit/modules/softhsm2.module")))
        GTEST_SKIP() << "no p11-kit proxy (Debian package libp11-kit0) configured with SoftHSM2";
    const QString serie = token->certificate().serialHex;
    Error error;
    const QList<QByteArray> lista = Pkcs11Token::certificates(proxy, error);
    EXPECT_EQ(error, Error::None);
    ASSERT_EQ(lista.size(), 1);
    EXPECT_EQ(crypto::serialHexOfCertificate(lista.first()), serie);
    const auto abrir = [&] {
        auto cert = Pkcs11Token::open(proxy, serie, SoftHsmToken::pin, error);
        EXPECT_EQ(error, Error::None);
        return cert;
    };
    std::optional<CertificateWithKey> cert = abrir();
    ASSERT_TRUE(cert);
    EXPECT_TRUE(assina(*cert));
    const unsigned long abertas = SoftHsmToken::tokenSessions();
    EXPECT_GT(abertas, 0u);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        cert.reset();
        Pkcs11Token::forget(proxy, serie);
        cert = abrir();
        ASSERT_TRUE(cert);
        EXPECT_TRUE(assina(*cert));
        EXPECT_LE(SoftHsmToken::tokenSessions(), abertas);
    }
    Pkcs11Token::logout(proxy, serie);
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
