#include "FiscalDFeException.h"
#include "FiscalDFeTokenCrypt.h"
#include "Pkcs11Token.h"
#include "QtPrinters.h"
#include "SefazProcess.h"
#include "SoftHsmToken.h"
#include "TDFeSSL.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace {

const QString chave = QStringLiteral("35240111222333000181550010000000011000000018");

// A facade whose certificate is the company's on the test token, with `pin` as its password. Skips
// the test only when the token's software is not installed.
class TokenA3 : public ::testing::Test {
protected:
    void SetUp() override {
        QString porQue;
        token = SoftHsmToken::shared(&porQue);
        if (!token)
            GTEST_SKIP() << "no software token: " << porQue.toStdString();
        // Each test starts as a fresh run would: the token is logged out.
        Pkcs11Token::logout(token->module(), token->certificate().serialHex);
        ssl = std::make_unique<TDFeSSL>();
        ssl->SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        ssl->SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
        ssl->SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        ssl->SetCryptClass(std::make_unique<TDFeTokenCrypt>(*ssl));
        ssl->ModuloPKCS11 = token->module();
        ssl->SetNumeroSerie(token->certificate().serialHex.toLower());
        ssl->SetSenha(QString::fromLatin1(SoftHsmToken::pin));
        ssl->TimeOut = 5000;
    }
    void TearDown() override { ssl.reset(); }

    QString falhaAoCarregar() {
        try {
            ssl->CarregarCertificado();
        } catch (const EFiscalDFeException& e) {
            return e.message();
        }
        return QStringLiteral("(sem falha)");
    }

    static QString evento() {
        return QStringLiteral("<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
                              "<infEvento Id=\"ID210210%101\"><cOrgao>91</cOrgao><tpAmb>2</tpAmb>"
                              "<CNPJ>11222333000181</CNPJ><chNFe>%1</chNFe><tpEvento>210210</tpEvento>"
                              "<nSeqEvento>1</nSeqEvento></infEvento></evento>")
            .arg(chave);
    }

    bool verificaComXmlsec(const QString& xml, QString* erro) const {
        const QString xmlsec = QStandardPaths::findExecutable(QStringLiteral("xmlsec1"));
        if (xmlsec.isEmpty()) {
            ADD_FAILURE() << "xmlsec1 is installed by scripts/install-deps.sh";
            return false;
        }
        TempDir dir;
        const QString ca = dir.write(QStringLiteral("ca.pem"), token->factory().caPem());
        const QString file = dir.write(QStringLiteral("assinado.xml"), xml.toUtf8());
        QProcess p;
        p.start(xmlsec, {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), ca,
                         QStringLiteral("--id-attr:Id"), QStringLiteral("infEvento"), file});
        if (!p.waitForFinished(30000))
            return false;
        *erro = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    const SoftHsmToken* token = nullptr;
    std::unique_ptr<TDFeSSL> ssl;
};

TEST_F(TokenA3, ATokenCertificateIsA3WithTheCompanyData) {
    EXPECT_EQ(ssl->CertTipo(), TSSLTipoCertificado::tpcA3);
    EXPECT_EQ(ssl->CertNumeroSerie(), token->certificate().serialHex);
    EXPECT_EQ(ssl->CertCNPJ(), QStringLiteral("11222333000181"));
    EXPECT_EQ(ssl->CertRazaoSocial(), QStringLiteral("EMPRESA TESTE LTDA"));
    EXPECT_TRUE(ssl->CertContextWinApi()->keyOnToken());
}

TEST_F(TokenA3, WrongPinEmptiesThePasswordThenTheRightOneLoads) {
    ssl->SetSenha(QStringLiteral("0000"));
    EXPECT_EQ(falhaAoCarregar(),
              QStringLiteral("O cartão não pode ser acessado porque o PIN errado foi apresentado."));
    EXPECT_TRUE(ssl->Senha().isEmpty());
    EXPECT_FALSE(ssl->CertificadoLido());
    EXPECT_FALSE(TDFeTokenCrypt::SeriesComPINDefinido().contains(token->certificate().serialHex));

    ssl->SetSenha(QString::fromLatin1(SoftHsmToken::pin));
    EXPECT_EQ(falhaAoCarregar(), QStringLiteral("(sem falha)"));
    EXPECT_TRUE(ssl->CertificadoLido());
    EXPECT_EQ(TDFeTokenCrypt::SeriesComPINDefinido(), token->certificate().serialHex + u',');

    // Unloading forgets the PIN: without the password the token refuses again.
    ssl->DescarregarCertificado();
    EXPECT_TRUE(TDFeTokenCrypt::SeriesComPINDefinido().isEmpty());
    ssl->SetSenha(QString());
    EXPECT_EQ(falhaAoCarregar(), QStringLiteral("Informe o PIN do certificado (token ou cartão)."));
}

TEST_F(TokenA3, BadSettingsGiveClearMessages) {
    struct Case {
        QString modulo;
        QString serie;
        QString mensagem;
    } cases[] = {
        {QString(), token->certificate().serialHex,
         QStringLiteral(
             "Módulo PKCS#11 do token ou cartão não configurado ([Seguranca] ModuloPKCS11 da instalação).")},
        {QStringLiteral("/nao/existe.so"), token->certificate().serialHex,
         QStringLiteral("Módulo PKCS#11 não pôde ser carregado: /nao/existe.so")},
        {token->module(), QStringLiteral("ABCDEF"),
         QStringLiteral("Certificado Série: \"ABCDEF\", não encontrado!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mensagem.toStdString());
        ssl->ModuloPKCS11 = c.modulo;
        ssl->SetNumeroSerie(c.serie);
        EXPECT_EQ(falhaAoCarregar(), c.mensagem);
        EXPECT_FALSE(ssl->CertificadoLido());
        // A failure that is not the PIN's keeps the password.
        EXPECT_EQ(ssl->Senha(), QString::fromLatin1(SoftHsmToken::pin));
    }
}

// The event is signed on the token with each digest the services use; a verifier that shares none
// of our code accepts it.
TEST_F(TokenA3, SignsXmlOnTheToken) {
    for (const TSSLDgst digest : {TSSLDgst::dgstSHA1, TSSLDgst::dgstSHA256}) {
        SCOPED_TRACE(nomeDigest(digest));
        ssl->SSLDgst = digest;
        const QString assinado =
            ssl->Assinar(evento(), QStringLiteral("evento"), QStringLiteral("infEvento"));
        EXPECT_TRUE(assinado.contains(QStringLiteral("<SignatureValue>")));
        QString erro;
        EXPECT_TRUE(verificaComXmlsec(assinado, &erro)) << erro.toStdString();
    }
}

// The SEFAZ stand-in requires a client certificate: the token's key answers it.
TEST_F(TokenA3, SendsOverMutualTlsWithTheTokenKey) {
    SefazProcess sefaz(token->factory());
    const QByteArray resposta = "<retDistDFeInt><cStat>138</cStat></retDistDFeInt>";
    sefaz.setResponse(QStringLiteral("NFeDistribuicaoDFe.asmx.xml"), resposta);
    ssl->ArquivoCA = sefaz.caFile();
    const QByteArray envelope =
        "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
        "<nfeDistDFeInteresse/></soap12:Body></soap12:Envelope>";
    EXPECT_EQ(
        ssl->Enviar(
            envelope, sefaz.url(QStringLiteral("/ws/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx")),
            QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe/nfeDistDFeInteresse")),
        resposta);
    const auto pedidos = sefaz.requests();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(pedidos.first()[QStringLiteral("client")].toString().contains(
        QStringLiteral("EMPRESA TESTE LTDA:11222333000181")));
}

// A token pulled out of its reader, whatever the reader answers then, or one still listed in its
// slot whose sessions or key handles went invalid (a card pulled and put back, a reader reset): the
// signature and the mutual TLS that need its key fail, and the facade tells that the token is gone
// (unloading the certificate); put back, the certificate opens and signs again, also when it comes
// back as a real card does after being pulled out or reset, with what was opened before invalid for
// good. A token still in, whose key refuses a signature for another reason, is never taken for a
// pulled-out one.
TEST_F(TokenA3, APulledOutTokenIsToldAndWorksAgainOncePutBack) {
    SefazProcess sefaz(token->factory());
    sefaz.setResponse(QStringLiteral("NFeDistribuicaoDFe.asmx.xml"),
                      "<retDistDFeInt><cStat>138</cStat></retDistDFeInt>");
    ssl->ArquivoCA = sefaz.caFile();
    ssl->ModuloPKCS11 = SoftHsmToken::removableModule();
    const auto assinar = [&] {
        return ssl->Assinar(evento(), QStringLiteral("evento"), QStringLiteral("infEvento"));
    };
    const auto enviar = [&] {
        return ssl->Enviar("<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                           "<soap12:Body/></soap12:Envelope>",
                           sefaz.url(QStringLiteral("/ws/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx")),
                           QStringLiteral("nfeDistDFeInteresse"));
    };
    struct Caso {
        const char* nome;
        unsigned long ckr;
        bool porTls;
        bool listado; // still in the slot list, only its key's handles gone
        bool removido;
        bool reiniciado; // put back with what was opened before invalid for good
    };
    const Caso casos[] = {
        {"device removed, signing", 0x32, false, false, true, false},
        {"object handle invalid, signing", 0x82, false, false, true, false},
        {"device removed, mutual TLS", 0x32, true, false, true, false},
        {"listed, object handle invalid, signing", 0x82, false, true, true, false},
        {"listed, session handle invalid, signing", 0xB3, false, true, true, false},
        {"listed, session closed, signing", 0xB0, false, true, true, false},
        {"listed, token not present, signing", 0xE0, false, true, true, false},
        {"listed, device removed, signing", 0x32, false, true, true, false},
        {"listed, device error, signing", 0x30, false, true, true, false},
        {"listed, user not logged in, signing", 0x101, false, true, true, false},
        {"listed, user not logged in, mutual TLS", 0x101, true, true, true, false},
        {"listed, object handle invalid, mutual TLS", 0x82, true, true, true, false},
        {"listed, function failed, signing", 0x06, false, true, false, false},
        {"listed, function failed, mutual TLS", 0x06, true, true, false, false},
        {"device removed, signing, put back after a reset", 0x32, false, false, true, true},
        {"listed, object handle invalid, signing, put back after a reset", 0x82, false, true, true, true},
        {"listed, session handle invalid, mutual TLS, put back after a reset", 0xB3, true, true, true, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_TRUE(assinar().contains(QStringLiteral("<SignatureValue>")));
        EXPECT_FALSE(ssl->TokenRemovido());
        EXPECT_TRUE(ssl->CertificadoLido());
        if (c.listado)
            token->loseHandles(c.ckr);
        else
            token->pullOut(c.ckr);
        if (c.porTls)
            EXPECT_THROW(enviar(), EFiscalDFeException);
        else
            EXPECT_THROW(assinar(), EFiscalDFeException);
        EXPECT_EQ(ssl->TokenRemovido(), c.removido);
        EXPECT_EQ(ssl->CertificadoLido(), !c.removido);
        if (c.removido) {
            // Nothing loaded: nothing to tell.
            EXPECT_FALSE(ssl->TokenRemovido());
        }
        if (c.reiniciado)
            token->putBackAfterReset();
        else
            token->putBack();
        EXPECT_EQ(falhaAoCarregar(), QStringLiteral("(sem falha)"));
        EXPECT_TRUE(assinar().contains(QStringLiteral("<SignatureValue>")));
        EXPECT_EQ(enviar(), QByteArray("<retDistDFeInt><cStat>138</cStat></retDistDFeInt>"));
    }
}

// Unloading the certificate of a token found gone forgets its PIN like any unloading: a token that
// still answers (listed, its key's handles gone) is logged out, so once back it asks for the PIN
// again and refuses a wrong one.
TEST_F(TokenA3, ATokenFoundGoneIsLoggedOutWithItsCertificate) {
    ssl->ModuloPKCS11 = SoftHsmToken::removableModule();
    const auto assinar = [&] {
        return ssl->Assinar(evento(), QStringLiteral("evento"), QStringLiteral("infEvento"));
    };
    token->putBack();
    EXPECT_TRUE(assinar().contains(QStringLiteral("<SignatureValue>")));
    token->loseHandles(0x82);
    EXPECT_THROW(assinar(), EFiscalDFeException);
    EXPECT_TRUE(ssl->TokenRemovido());
    EXPECT_FALSE(TDFeTokenCrypt::SeriesComPINDefinido().contains(token->certificate().serialHex));
    token->putBack();

    ssl->SetSenha(QStringLiteral("9999"));
    EXPECT_EQ(falhaAoCarregar(),
              QStringLiteral("O cartão não pode ser acessado porque o PIN errado foi apresentado."));
    ssl->SetSenha(QString::fromLatin1(SoftHsmToken::pin));
    EXPECT_EQ(falhaAoCarregar(), QStringLiteral("(sem falha)"));
    EXPECT_TRUE(assinar().contains(QStringLiteral("<SignatureValue>")));
}

// A token holding two companies' certificates is logged in once, with its one PIN. The second
// company's certificate, loaded with a wrong PIN kept in its registration, is refused as a wrong PIN
// (the password emptied, its PIN not taken as entered) without the PIN reaching the token; with the
// right one it loads and signs. Unloading the first logs the token out: the second's key then answers
// that it is not logged in, which is told as a token gone, and loading it again signs.
TEST_F(TokenA3, ASecondCertificateOfALoggedInTokenNeedsTheSamePin) {
    const CertificateFactory::Issued& segunda = token->secondCompany();
    const QString serieB = segunda.serialHex;
    ssl->ModuloPKCS11 = SoftHsmToken::removableModule();
    token->putBack();
    const auto assinar = [](TDFeSSL& s) {
        return s.Assinar(evento(), QStringLiteral("evento"), QStringLiteral("infEvento"));
    };
    EXPECT_TRUE(assinar(*ssl).contains(QStringLiteral("<SignatureValue>")));

    TDFeSSL b;
    b.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    b.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    b.SetCryptClass(std::make_unique<TDFeTokenCrypt>(b));
    b.ModuloPKCS11 = SoftHsmToken::removableModule();
    b.SetNumeroSerie(serieB);
    b.SetSenha(QStringLiteral("0000"));
    const unsigned long logins = SoftHsmToken::logins();
    QString falha;
    try {
        b.CarregarCertificado();
    } catch (const EFiscalDFeException& e) {
        falha = e.message();
    }
    EXPECT_EQ(falha, QStringLiteral("O cartão não pode ser acessado porque o PIN errado foi apresentado."));
    EXPECT_TRUE(b.Senha().isEmpty());
    EXPECT_FALSE(b.CertificadoLido());
    EXPECT_FALSE(TDFeTokenCrypt::SeriesComPINDefinido().contains(serieB));
    EXPECT_EQ(SoftHsmToken::logins(), logins);

    b.SetSenha(QString::fromLatin1(SoftHsmToken::pin));
    EXPECT_TRUE(assinar(b).contains(QStringLiteral("<SignatureValue>")));
    EXPECT_TRUE(TDFeTokenCrypt::SeriesComPINDefinido().contains(serieB));

    ssl->DescarregarCertificado();
    EXPECT_THROW(assinar(b), EFiscalDFeException);
    EXPECT_TRUE(b.TokenRemovido());
    EXPECT_TRUE(assinar(b).contains(QStringLiteral("<SignatureValue>")));
    b.DescarregarCertificado();
    token->removeSecondCompany();
}

} // namespace
