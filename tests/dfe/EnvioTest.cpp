#include "CertificateFactory.h"
#include "FiscalDFeException.h"
#include "FiscalWinHTTPReqResp.h"
#include "QtPrinters.h"
#include "SefazProcess.h"
#include "TDFeSSL.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <memory>
#include <thread>

namespace {

const QByteArray envelope =
    "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
    "<nfeDistDFeInteresse/></soap12:Body></soap12:Envelope>";
const QByteArray resposta =
    "<soap:Envelope><soap:Body><retDistDFeInt><cStat>138</cStat></retDistDFeInt></soap:Body></soap:Envelope>";
const QString acao =
    QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe/nfeDistDFeInteresse");

const CertificateFactory& factory() {
    static const CertificateFactory f;
    return f;
}

// A facade as the program sets one up; `arquivoCA` is the extra trusted CA (empty: the system bundle).
std::unique_ptr<TDFeSSL> componente(const QString& arquivoCA, bool comCertificado = true) {
    static const QByteArray pfx = factory().company("1234").pfx;
    auto ssl = std::make_unique<TDFeSSL>();
    ssl->SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl->SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    ssl->SetDadosPFX(pfx);
    ssl->SetSenha(QStringLiteral("1234"));
    ssl->UseCertificateHTTP = comCertificado;
    ssl->TimeOut = 5000;
    ssl->ArquivoCA = arquivoCA;
    return ssl;
}

QString falha(TDFeSSL& ssl, const QString& url, bool validar = true) {
    try {
        ssl.Enviar(envelope, url, acao, QString(), QString(), validar);
    } catch (const EFiscalDFeException& e) {
        return e.message();
    }
    return QStringLiteral("(sem falha)");
}

TEST(Envio, MutualTlsWithTheExactHeaders) {
    SefazProcess sefaz(factory());
    sefaz.setResponse(QStringLiteral("NFeDistribuicaoDFe.asmx.xml"), resposta);
    auto ssl = componente(sefaz.caFile());
    const QString url = sefaz.url(QStringLiteral("/ws/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx"));
    EXPECT_EQ(ssl->Enviar(envelope, url, acao), resposta);
    EXPECT_EQ(ssl->HTTPResultCode(), 200);

    const auto pedidos = sefaz.requests();
    ASSERT_EQ(pedidos.size(), 1);
    const QJsonObject p = pedidos.first();
    EXPECT_EQ(p[QStringLiteral("method")].toString(), QStringLiteral("POST"));
    EXPECT_TRUE(
        p[QStringLiteral("client")].toString().contains(QStringLiteral("EMPRESA TESTE LTDA:11222333000181")));
    const QJsonObject h = p[QStringLiteral("headers")].toObject();
    EXPECT_EQ(h[QStringLiteral("Content-Type")].toString(),
              QStringLiteral("application/soap+xml; charset=utf-8; charset=utf-8"));
    EXPECT_EQ(h[QStringLiteral("Accept-Charset")].toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(h[QStringLiteral("SOAPAction")].toString(), u'"' + acao + u'"');
    EXPECT_EQ(h[QStringLiteral("Host")].toString(), QStringLiteral("127.0.0.1:%1").arg(sefaz.port()));
    EXPECT_EQ(p[QStringLiteral("body")].toString().toUtf8(), envelope);
}

// A SEFAZ answer is a few megabytes at most; one past 16 MB is refused with the transport's text,
// and nothing of it comes back.
TEST(Envio, AnswerPastTheBoundIsRefused) {
    SefazProcess sefaz(factory());
    const QByteArray inicio = "<soap:Envelope><soap:Body><retDistDFeInt><xMotivo>";
    const QByteArray fim = "</xMotivo></retDistDFeInt></soap:Body></soap:Envelope>";
    sefaz.setResponse(QStringLiteral("NFeDistribuicaoDFe.asmx.xml"),
                      inicio + QByteArray(16 * 1024 * 1024 + 1 - inicio.size() - fim.size(), 'x') + fim);
    auto ssl = componente(sefaz.caFile());
    const QString url = sefaz.url(QStringLiteral("/ws/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx"));
    const QString texto = falha(*ssl, url);
    EXPECT_TRUE(texto.startsWith(QStringLiteral("Erro Interno: 0\r\nErro HTTP: 0\r\nURL: ") + url))
        << texto.left(300).toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("a resposta do servidor passa do limite de 16 MB; a "
                                              "transferência foi interrompida.")))
        << texto.left(300).toStdString();
    EXPECT_FALSE(texto.contains(QLatin1String("xxxx")));
    EXPECT_TRUE(ssl->SSLHttpClass().DataResp.isEmpty());
}

TEST(Envio, NoClientCertificateNoService) {
    SefazProcess sefaz(factory());
    auto ssl = componente(sefaz.caFile(), false);
    const QString texto = falha(*ssl, sefaz.url(QStringLiteral("/ws")));
    EXPECT_TRUE(texto.startsWith(QStringLiteral("Erro Interno: 12")) &&
                texto.contains(QStringLiteral("Erro HTTP: 0")))
        << texto.toStdString();
    EXPECT_TRUE(sefaz.requests().isEmpty());
}

TEST(Envio, TlsVersionsThatDoNotMeet) {
    SefazProcess sefaz(factory(), {QStringLiteral("--tls-min"), QStringLiteral("1.3")});
    auto ssl = componente(sefaz.caFile());
    ssl->SSLType = TSSLType::LT_TLSv1_2; // exactly TLS 1.2
    const QString texto = falha(*ssl, sefaz.url(QStringLiteral("/ws")));
    EXPECT_TRUE(
        texto.startsWith(QStringLiteral("Erro Interno: 12157\r\nErro HTTP: 0\r\nURL: https://127.0.0.1:")))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("\r\nErro: 12157 - Erro relacionado ao Canal Seguro\r\n")))
        << texto.toStdString();

    // The old choices of the settings file still mean TLS 1.2; "all" may use 1.3.
    ssl->SSLType = TSSLType::LT_all;
    EXPECT_EQ(falha(*ssl, sefaz.url(QStringLiteral("/ws"))), QStringLiteral("(sem falha)"));
    ssl->SSLType = TSSLType::LT_TLSv1;
    EXPECT_TRUE(falha(*ssl, sefaz.url(QStringLiteral("/ws"))).contains(QStringLiteral("12157")));
}

TEST(Envio, UntrustedServer) {
    SefazProcess sefaz(factory());
    auto ssl = componente(QString()); // the test CA is not trusted here
    EXPECT_TRUE(falha(*ssl, sefaz.url(QStringLiteral("/ws")))
                    .contains(QStringLiteral("Erro: 12045 - Certificado raiz não é confiável")));
}

// A failure that is not the transport's own (here an address it does not take) says why, beside the
// codes; a failure of the transport keeps the one line of its text (see the tests above).
TEST(Envio, AFailureBeforeTheWireSaysWhy) {
    auto ssl = componente(QString());
    const QString url = QStringLiteral("ftp://127.0.0.1/ws");
    const QString texto = falha(*ssl, url);
    EXPECT_TRUE(texto.startsWith(QStringLiteral("Erro Interno: 0\r\nErro HTTP: 0\r\nURL: ") + url + u'\r'))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("\r\nFalha abrindo Requisição HTTP. Endereço inválido: ") +
                               url + QStringLiteral("\r\n")))
        << texto.toStdString();
}

TEST(Envio, StatusCodes) {
    struct Case {
        int status;
        bool validar;
        bool aceito;
    } cases[] = {{202, true, true}, {203, true, false}, {301, true, false}, {404, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SefazProcess sefaz(factory(), {QStringLiteral("--status"), QString::number(c.status)});
        sefaz.setResponse(QStringLiteral("default.xml"), resposta);
        auto ssl = componente(sefaz.caFile());
        const QString texto = falha(*ssl, sefaz.url(QStringLiteral("/ws")), c.validar);
        if (c.aceito)
            EXPECT_EQ(texto, QStringLiteral("(sem falha)"));
        else
            EXPECT_EQ(texto, QStringLiteral("Erro Interno: 0\r\nErro HTTP: %1\r\nURL: %2\r\n\r\n")
                                     .arg(c.status)
                                     .arg(sefaz.url(QStringLiteral("/ws"))) +
                                 QString::fromUtf8(resposta));
    }
}

TEST(Envio, ServerErrorCarriesItsBody) {
    SefazProcess sefaz(factory(), {QStringLiteral("--fault"), QStringLiteral("500")});
    sefaz.setResponse(QStringLiteral("default.xml"), "<soap:Fault>Servico paralisado</soap:Fault>");
    auto ssl = componente(sefaz.caFile());
    EXPECT_EQ(
        falha(*ssl, sefaz.url(QStringLiteral("/ws"))),
        QStringLiteral(
            "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: %1\r\n\r\n<soap:Fault>Servico paralisado</soap:Fault>")
            .arg(sefaz.url(QStringLiteral("/ws"))));
}

TEST(Envio, EmptyAnswerAndGet) {
    SefazProcess sefaz(factory(), {QStringLiteral("--fault"), QStringLiteral("empty")});
    auto ssl = componente(sefaz.caFile());
    EXPECT_EQ(ssl->Enviar(envelope, sefaz.url(QStringLiteral("/ws")), acao), QByteArray());
    EXPECT_EQ(ssl->Enviar(QByteArray(), sefaz.url(QStringLiteral("/wsdl")), QString()),
              QByteArray()); // no content: GET
    ASSERT_EQ(sefaz.requests().size(), 2);
    EXPECT_EQ(sefaz.requests()[1][QStringLiteral("method")].toString(), QStringLiteral("GET"));
}

TEST(Envio, SlowServerTimesOut) {
    SefazProcess sefaz(factory(), {QStringLiteral("--delay-ms"), QStringLiteral("3000")});
    auto ssl = componente(sefaz.caFile());
    ssl->TimeOut = 1000;
    const QString texto = falha(*ssl, sefaz.url(QStringLiteral("/ws")));
    EXPECT_TRUE(texto.startsWith(QStringLiteral("Erro Interno: 12002\r\nErro HTTP: 0\r\n")))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Erro: 12002 - TimeOut de Requisição"))) << texto.toStdString();
}

TEST(Envio, RelativeRedirectAfterPostGoesAsGet) {
    SefazProcess sefaz(factory(), {QStringLiteral("--fault"), QStringLiteral("redirect")});
    sefaz.setResponse(QStringLiteral("redirecionado.xml"), resposta);
    auto ssl = componente(sefaz.caFile());
    EXPECT_EQ(ssl->Enviar(envelope, sefaz.url(QStringLiteral("/ws/servico.asmx")), acao), resposta);
    const auto pedidos = sefaz.requests();
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_EQ(pedidos[1][QStringLiteral("method")].toString(), QStringLiteral("GET"));
    EXPECT_EQ(pedidos[1][QStringLiteral("path")].toString(), QStringLiteral("/ws/redirecionado"));
    EXPECT_TRUE(pedidos[1][QStringLiteral("body")].toString().isEmpty());
}

TEST(Envio, NeverRedirectedToPlainHttp) {
    SefazProcess sefaz(factory(), {QStringLiteral("--fault"), QStringLiteral("redirect-http")});
    auto ssl = componente(sefaz.caFile());
    EXPECT_TRUE(falha(*ssl, sefaz.url(QStringLiteral("/ws")))
                    .startsWith(QStringLiteral("Erro Interno: 0\r\nErro HTTP: 302\r\n")));
    EXPECT_EQ(sefaz.requests().size(), 1);
}

TEST(Envio, OneSendAtATimePerComponent) {
    SefazProcess sefaz(factory(), {QStringLiteral("--delay-ms"), QStringLiteral("300")});
    sefaz.setResponse(QStringLiteral("default.xml"), resposta);
    auto ssl = componente(sefaz.caFile());
    ssl->CarregarCertificado();
    const QString url = sefaz.url(QStringLiteral("/ws"));
    std::thread a([&] { ssl->Enviar(envelope, url, acao); });
    std::thread b([&] { ssl->Enviar(envelope, url, acao); });
    a.join();
    b.join();
    const auto pedidos = sefaz.requests();
    ASSERT_EQ(pedidos.size(), 2);
    // The second request reached the server only after the first was answered.
    const qint64 primeiroRespondido = pedidos[0][QStringLiteral("answered_ms")].toInteger();
    const qint64 segundoRecebido = pedidos[1][QStringLiteral("received_ms")].toInteger();
    EXPECT_GE(segundoRecebido, primeiroRespondido);
}

TEST(Envio, EngineTextsAndHeaders) {
    EXPECT_EQ(TFiscalWinHTTPReqResp::GetWinInetError(12007),
              QStringLiteral("Erro: 12007 - O nome do servidor não pode ser resolvido"));
    EXPECT_EQ(TFiscalWinHTTPReqResp::GetWinInetError(12999), QStringLiteral("Erro: 12999 - "));
    EXPECT_EQ(TFiscalWinHTTPReqResp::GetWinInetError(0), QString());

    TFiscalWinHTTPReqResp e;
    e.SetURL(QStringLiteral("https://usuario:senha@sefaz.exemplo/ws/Servico.asmx?wsdl"));
    EXPECT_EQ(e.Host(), QStringLiteral("sefaz.exemplo"));
    EXPECT_EQ(e.PortNumber(), 443);
    EXPECT_EQ(e.URI(), QStringLiteral("/ws/Servico.asmx?wsdl"));
    e.MimeType = QStringLiteral("application/soap+xml; charset=utf-8");
    e.SOAPAction = QStringLiteral("urn:a\"b");
    e.HeaderReq.Add(QStringLiteral("Authorization"), QStringLiteral("x"));
    EXPECT_EQ(
        e.CabecalhoRequisicao(),
        QStringList({QStringLiteral("Host: sefaz.exemplo"), QStringLiteral("Authorization: x"),
                     QStringLiteral("Content-Type: application/soap+xml; charset=utf-8; charset=utf-8"),
                     QStringLiteral("Accept-Charset: utf-8"), QStringLiteral("SOAPAction: \"urn:a\"\"b\"")}));
    e.SetURL(QStringLiteral("https://sefaz.exemplo:8443/ws"));
    EXPECT_EQ(e.CabecalhoRequisicao().first(), QStringLiteral("Host: sefaz.exemplo:8443"));
}

} // namespace
