#include "Betha.Provider.h"
#include "ConsultaMunicipalTeste.h"
#include "FiscalDFeException.h"
#include "FiscalNFSeXProviderManager.h"
#include "NFSeNamespaces.h"
#include "PaginacaoNFSe.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace nfse;
using namespace consulta_municipal;

// Both codes must match the section names written by tabela100 and tabela202, because the
// component looks the municipality up in that table by its code.
constexpr int kCruzeiroDoSul = 1200203; // Betha 1.00
constexpr int kIranduba = 1301852;      // Betha 2.02

// The macro has to expand to a string literal, as it is joined to "/" at compile time. The closing
// slash matters: schema paths such as Betha/2.02/nfse_v202.xsd are appended to it directly.
const QString kSchemas = QStringLiteral(TARVELIN_NFSE_SCHEMAS "/");
const QString kBetha = QLatin1String(ns::Betha);

// Builds the INI tables and components of the two layouts on top of the shared helpers, and undoes
// the escaping of 2.02 requests. Each TEST_F gets a fresh object of this class, so notes, scripts
// and recorded requests held in it do not pass from one test to the next.
class Betha : public Base, public ::testing::Test {
protected:
    // Layout 1.00 municipalities name no address: the provider's section gives one per operation.
    QByteArray tabela100(bool producao = true, bool homologacao = true) const {
        // The municipality section has no Versao key here, and this is the table that yields the
        // 1.00 provider. Either address can be left out to test an environment with no URL.
        QByteArray ini = "[1200203]\nNome=Cruzeiro do Sul\nUF=AC\nProvedor=Betha\n\n[Betha]\n";
        if (producao)
            ini += "ProConsultarNFSe=" + url(QStringLiteral("/betha/1200203")) + '\n';
        // The path ends in 1 instead of the municipality code, so the path of a recorded request
        // tells which environment's key was used.
        if (homologacao)
            ini += "HomConsultarNFSe=" + url(QStringLiteral("/betha/1")) + '\n';
        return ini;
    }
    QByteArray tabela202(bool homologacao = true) const {
        // Here the addresses stand in the municipality's own section, and Versao=2.02 selects the
        // other layout. Only the Recepcionar keys are given, yet the queries reach these paths: in
        // this layout one address serves the queries as well.
        QByteArray ini = "[1301852]\nNome=Iranduba\nUF=AM\nProvedor=Betha\nVersao=2.02\nProRecepcionar=" +
                         url(QStringLiteral("/betha202/1301852")) + '\n';
        if (homologacao)
            ini += "HomRecepcionar=" + url(QStringLiteral("/betha202/1")) + '\n';
        return ini;
    }
    std::unique_ptr<TFiscalNFSeX> componente100() {
        // The table goes in as text, so a test that needs other keys calls componente itself with
        // its own arguments, as the homologation test does.
        return componente(kCruzeiroDoSul, tabela100(), kSchemas);
    }
    std::unique_ptr<TFiscalNFSeX> componente202() { return componente(kIranduba, tabela202(), kSchemas); }

    static void consultar(TFiscalNFSeX& c, const QDateTime& inicio = kInicio, const QDateTime& fim = kFim) {
        // The query asks for page 1 and filters by issue date. With the default dates it covers
        // 2023-07-01 to 2023-07-31, which is why notes dated in August serve as the ones outside.
        c.ConsultarNFSePorPeriodo(inicio, fim, 1, QString(), TtpPeriodo::tpEmissao);
    }

    // The message inside nfseDadosMsg of a recorded request.
    static QString dadosDe(const QJsonObject& pedido) {
        // The dot does not match a line break by default, so this relies on the message being a
        // single line. Without a match the captured text is null, and the callers' contains checks
        // fail.
        static const QRegularExpression dados(QStringLiteral("<nfseDadosMsg>(.*)</nfseDadosMsg>"));
        QString m = dados.match(pedido.value(QStringLiteral("body")).toString()).captured(1);
        // &amp; has to be decoded last. The message text 0012&amp;345 travels as 0012&amp;amp;345
        // and must come back as 0012&amp;345, still valid XML. Decoding &amp; first would turn an
        // escaped &amp;lt; into &lt; and then wrongly into <.
        return m.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
    }
};

TEST_F(Betha, FabricaDaUmaClassePorLayout) {
    auto c100 = componente100();
    // The cast gives null when the factory built a provider of an unrelated class, so the test
    // checks the choice made from the table and not merely that some provider exists.
    EXPECT_TRUE(dynamic_cast<TFiscalNFSeProviderBetha*>(c100->Provider().get()));
    auto c202 = componente202();
    EXPECT_TRUE(dynamic_cast<TFiscalNFSeProviderBetha202*>(c202->Provider().get()));
    // The 2.02 service is reached without the client certificate, so its expiry is not checked.
    EXPECT_FALSE(c202->Provider()->ConfigGeral().UseCertificateHTTP);
    EXPECT_TRUE(c100->Provider()->ConfigGeral().UseCertificateHTTP);
}

TEST_F(Betha, PedidosComoRecebidos) {
    // The envelope is cut into pieces because the 2.02 request adds a tns namespace to the root
    // tag. For that reason soap11 stops before the closing bracket and corpo begins with it.
    const QString soap11 =
        QStringLiteral("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"");
    const QString corpo = QStringLiteral("><soapenv:Header/><soapenv:Body>");
    const QString fim = QStringLiteral("</soapenv:Body></soapenv:Envelope>");
    const QString cabecalho202 = QStringLiteral("<cabecalho versao=\"2.02\" xmlns=\"") + kBetha +
                                 QStringLiteral("\"><versaoDados>2.02</versaoDados></cabecalho>");
    // One request to compare byte for byte. The message and the envelope are kept apart because
    // ArquivoEnvio holds the bare message, while the recorded body also has the SOAP wrapping.
    struct Caso {
        const char* nome;
        bool layout202;
        QString inscricao;
        QString mensagem;    // ArquivoEnvio, as sent
        QString envelope;    // the whole body of the request
        const char* acao;    // SOAPAction; null for one that is empty (the stand-in's library drops it)
        bool comCertificado; // whether the stand-in saw the client certificate
    };
    // In 1.00 only the root element carries the ns3 prefix and its children have none, so the
    // expected text is not the same as one with a default namespace.
    const QString ns3 =
        QStringLiteral("<ns3:ConsultarNfseEnvio xmlns:ns3=\"") + kBetha + QStringLiteral("\">");
    const QString m100 =
        ns3 + QStringLiteral("<Prestador><Cnpj>11222333000181</Cnpj><InscricaoMunicipal>0012&amp;345"
                             "</InscricaoMunicipal></Prestador><PeriodoEmissao><DataInicial>2023-07-01"
                             "</DataInicial><DataFinal>2023-07-31</DataFinal></PeriodoEmissao>"
                             "</ns3:ConsultarNfseEnvio>");
    // With an empty municipal registration the element is left out altogether, not sent empty.
    const QString m100SemIm =
        ns3 + QStringLiteral("<Prestador><Cnpj>11222333000181</Cnpj></Prestador><PeriodoEmissao>"
                             "<DataInicial>2023-07-01</DataInicial><DataFinal>2023-07-31"
                             "</DataFinal></PeriodoEmissao></ns3:ConsultarNfseEnvio>");
    const QString m100SemData =
        ns3 + QStringLiteral("<Prestador><Cnpj>11222333000181</Cnpj><InscricaoMunicipal>0012345"
                             "</InscricaoMunicipal></Prestador></ns3:ConsultarNfseEnvio>");
    const QString m202 = QStringLiteral("<ConsultarNfseServicoPrestadoEnvio xmlns=\"") + kBetha +
                         QStringLiteral("\"><Prestador><CpfCnpj><Cnpj>11222333000181</Cnpj></CpfCnpj>"
                                        "<InscricaoMunicipal>0012&amp;345</InscricaoMunicipal></Prestador>"
                                        "<PeriodoEmissao><DataInicial>2023-07-01</DataInicial><DataFinal>"
                                        "2023-07-31</DataFinal></PeriodoEmissao><Pagina>1</Pagina>"
                                        "</ConsultarNfseServicoPrestadoEnvio>");
    // The & in 0012&345 shows the difference in transport. In 1.00 the message is placed in the
    // Body as XML, so &amp; stays as it is; in 2.02 it is text inside nfseDadosMsg, escaped a
    // second time to &amp;amp;.
    const Caso casos[] = {
        {"1.00", false, QStringLiteral("0012&345"), m100, soap11 + corpo + m100 + fim, nullptr, true},
        {"1.00 sem inscrição", false, QString(), m100SemIm, soap11 + corpo + m100SemIm + fim, nullptr, true},
        {"1.00 sem data", false, QStringLiteral("0012345"), m100SemData, soap11 + corpo + m100SemData + fim,
         nullptr, true},
        {"2.02", true, QStringLiteral("0012&345"), m202,
         soap11 + QStringLiteral(" xmlns:tns=\"") + kBetha + u'"' + corpo +
             QStringLiteral("<tns:ConsultarNfseServicoPrestado><nfseCabecMsg>") + escapado(cabecalho202) +
             QStringLiteral("</nfseCabecMsg><nfseDadosMsg>") + escapado(m202) +
             QStringLiteral("</nfseDadosMsg></tns:ConsultarNfseServicoPrestado>") + fim,
         "ConsultarNfseServicoPrestadoEnvio", false},
    };
    int enviados = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto c = caso.layout202 ? componente202() : componente100();
        c->Configuracoes().Geral().Emitente.InscMun = caso.inscricao;
        // The end of the case name selects the input, so renaming the case changes what it tests.
        // Only the start date becomes invalid while the end stays at kFim, and that is enough to
        // drop the whole PeriodoEmissao from the message.
        consultar(*c, QLatin1String(caso.nome).endsWith(QLatin1String("sem data")) ? QDateTime() : kInicio);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        // The stand-in accepted the request and had no note to give.
        ASSERT_EQ(codigos(r), QStringList{QStringLiteral("X203")}) << r.Erros()[0].Descricao.toStdString();
        EXPECT_EQ(r.ArquivoEnvio.toStdString(), caso.mensagem.toStdString());
        const QList<QJsonObject> pedidos = m_nfse.requests();
        ASSERT_EQ(pedidos.size(), ++enviados);
        const QJsonObject& pedido = pedidos.last();
        EXPECT_EQ(pedido.value(QStringLiteral("status")).toInt(), 200);
        EXPECT_EQ(pedido.value(QStringLiteral("body")).toString().toStdString(), caso.envelope.toStdString());
        const QJsonObject cabecalhos = pedido.value(QStringLiteral("headers")).toObject();
        EXPECT_EQ(cabecalhos.value(QStringLiteral("Content-Type")).toString(),
                  QStringLiteral("text/xml; charset=utf-8"));
        // Quotes around the header value are removed before comparing, so quoted and unquoted
        // forms both pass. A missing header reads as a null string, which equals the empty one
        // expected when acao is null.
        EXPECT_EQ(cabecalhos.value(QStringLiteral("SOAPAction")).toString().remove(u'"'),
                  caso.acao ? QLatin1String(caso.acao) : QLatin1String(""));
        // Both sides are true when no certificate was presented: the recorded client is empty
        // exactly when comCertificado is false.
        EXPECT_EQ(pedido.value(QStringLiteral("client")).toString().isEmpty(), !caso.comCertificado);
    }
}

TEST_F(Betha, Layout100PeriodoComVariasNotas) {
    nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-07-03T09:15:00"));
    nota(QStringLiteral("2"), QStringLiteral("A"), QStringLiteral("2023-07-10T10:00:00"));
    // The last day of the period counts as a whole: this note of 17:00 on the 31st must be
    // returned, since the message carries dates without times.
    nota(QStringLiteral("40"), QStringLiteral("B"), QStringLiteral("2023-07-31T17:00:00"));
    nota(QStringLiteral("51"), QStringLiteral("A"), QStringLiteral("2023-08-02T09:00:00")); // outside
    auto c = componente100();
    consultar(*c);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    // The text after << is evaluated only when the assertion fails. The count is then above zero,
    // so index 0 exists.
    ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
    EXPECT_TRUE(r.Sucesso);
    TNotasFiscais& notas = c->NotasFiscais();
    ASSERT_EQ(notas.Count(), 3);
    const TNFSe& n = notas[0].NFSe();
    EXPECT_EQ(n.Numero, QStringLiteral("1"));
    EXPECT_EQ(n.CodigoVerificacao, QStringLiteral("CV1"));
    EXPECT_EQ(n.DataEmissao, QDateTime(QDate(2023, 7, 3), QTime(9, 15)));
    // Exact comparison of doubles works here because 1425.5 has an exact binary form; a value such
    // as 1425.1 would depend on how it was parsed.
    EXPECT_EQ(n.Servico.Valores.ValorLiquidoNfse, 1425.5);
    // "&" and "<" of the data arrive as they were written; the answer's ns2: prefixes are gone.
    EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("Silva & Filhos Ltda"));
    EXPECT_EQ(n.Servico.Discriminacao, QStringLiteral("Manutenção: 5 < 7 & 8"));
    EXPECT_EQ(n.Prestador.RazaoSocial, QStringLiteral("Prestação São João"));
    EXPECT_FALSE(r.ArquivoRetorno.contains(QLatin1String("ns2:")));
    EXPECT_EQ(notas[2].NFSe().Numero, QStringLiteral("40"));
    // A saved note is named by number and series, as in 40_B. The note of August must leave no
    // file either.
    EXPECT_EQ(arquivos(QStringLiteral("notas")),
              (QStringList{QStringLiteral("1_A-nfse.xml"), QStringLiteral("2_A-nfse.xml"),
                           QStringLiteral("40_B-nfse.xml")}));
    // Exchange files start with the two dates of the query, year first and without separators:
    // 2023-07-01 and 2023-07-31 give 2023070120230731. Each message is kept twice, bare and with
    // its SOAP envelope.
    const QString p = QStringLiteral("2023070120230731");
    EXPECT_EQ(arquivos(QStringLiteral("trocas")),
              (QStringList{p + QStringLiteral("-con-nfse-soap.xml"), p + QStringLiteral("-con-nfse.xml"),
                           p + QStringLiteral("-lista-nfse-con-soap.xml"),
                           p + QStringLiteral("-lista-nfse-con.xml")}));
}

TEST_F(Betha, RespostasSemNotas) {
    struct Caso {
        const char* modo; // of the stand-in's script for the company
        bool layout202;
        QStringList erros;
        const char* descricao; // the start of the first item's text
    };
    // An error sent by the service comes first and the component adds X202 for the missing list.
    // An empty answer differs by layout: 1.00 reports the absent ListaNfse as X202, while 2.02
    // reports X203. An answer that can't be read becomes a connection error, X999.
    const Caso casos[] = {
        {"erros", false, {QStringLiteral("E160"), QStringLiteral("X202")}, "Prestador não encontrado"},
        {"vazia", false, {QStringLiteral("X202")}, "Lista de NFSe não encontrada! (ListaNfse)"},
        {"malformada", false, {QStringLiteral("X999")}, "Erro de Conexão: "},
        {"fault", false, {QStringLiteral("X999")}, "Erro de Conexão: "},
        {"erros", true, {QStringLiteral("E160"), QStringLiteral("X202")}, "Prestador não encontrado"},
        {"vazia", true, {QStringLiteral("X203")}, "Não foi retornado nenhuma NFSe."},
        {"malformada", true, {QStringLiteral("X999")}, "Erro de Conexão: "},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.modo) + (caso.layout202 ? " 2.02" : " 1.00"));
        m_nfse.scriptAnswer(kCnpj, QString::fromUtf8(caso.modo));
        // A matching note is registered in each turn, so the empty result comes from the scripted
        // answer and not from a lack of data.
        nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-07-03T09:15:00"));
        auto c = caso.layout202 ? componente202() : componente100();
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        EXPECT_EQ(codigos(r), caso.erros);
        ASSERT_GT(r.Erros().Count(), 0);
        EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QString::fromUtf8(caso.descricao)))
            << r.Erros()[0].Descricao.toStdString();
        EXPECT_EQ(c->NotasFiscais().Count(), 0);
        // The directory is shared by all the cases, so a file saved by mistake in an earlier turn
        // would show up here too.
        EXPECT_TRUE(arquivos(QStringLiteral("notas")).isEmpty());
    }
    // Four cases of 1.00 and three of 2.02 give seven requests: each query asks once and does not
    // retry after a bad answer.
    EXPECT_EQ(m_nfse.requests().size(), 7);
}

TEST_F(Betha, Layout100SemCertificadoDoClienteDaX999) {
    auto c = componente100();
    // Changed on the provider already built, so it overrides what that provider chose for itself.
    c->Provider()->ConfigGeral().UseCertificateHTTP = false;
    consultar(*c);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    ASSERT_EQ(codigos(r), QStringList{QStringLiteral("X999")});
    const QList<QJsonObject> pedidos = m_nfse.requests();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].value(QStringLiteral("status")).toInt(), 403);
}

TEST_F(Betha, Layout202PeriodoPedePaginaAPaginaComAsDatas) {
    // The day is a single digit after a fixed zero, so this pattern yields valid dates only up to
    // 9.
    for (int i = 1; i <= 5; ++i)
        nota(QString::number(i), QStringLiteral("A"), QStringLiteral("2023-07-0%1T09:00:00").arg(i));
    nota(QStringLiteral("9"), QStringLiteral("A"), QStringLiteral("2023-08-02T09:00:00")); // outside
    auto c = componente202();
    consultar(*c);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
    EXPECT_TRUE(r.Sucesso);

    // Two notes a page: three requests, each with the period and its page, each valid.
    const QList<QJsonObject> pedidos = m_nfse.requests();
    // Five notes in the period at two a page: 1 and 2, then 3 and 4, then 5. The note of August
    // would not change the number of pages, so the count of notes below is what shows it was left
    // out.
    ASSERT_EQ(pedidos.size(), 3);
    for (int i = 0; i < pedidos.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const QString dados = dadosDe(pedidos[i]);
        EXPECT_TRUE(dados.contains(QLatin1String("<DataInicial>2023-07-01</DataInicial>"
                                                 "<DataFinal>2023-07-31</DataFinal>")));
        EXPECT_TRUE(dados.contains(QStringLiteral("<Pagina>%1</Pagina>").arg(i + 1)));
        QString erro;
        c->SSL().Validar(dados, kSchemas + QStringLiteral("Betha/2.02/nfse_v202.xsd"), erro);
        EXPECT_TRUE(erro.isEmpty()) << erro.toStdString();
        EXPECT_EQ(pedidos[i].value(QStringLiteral("status")).toInt(), 200);
    }

    TNotasFiscais& notas = c->NotasFiscais();
    ASSERT_EQ(notas.Count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(notas[i].NFSe().Numero, QString::number(i + 1));
    const TNFSe& n = notas[4].NFSe();
    EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("Silva & Filhos Ltda"));
    EXPECT_EQ(n.Servico.Discriminacao, QStringLiteral("Manutenção: 5 < 7 & 8"));
    EXPECT_EQ(arquivos(QStringLiteral("notas")).size(), 5);
    // Each page keeps its own exchange files.
    const QString p = QStringLiteral("2023070120230731");
    const QStringList trocas = arquivos(QStringLiteral("trocas"));
    // The first page has no suffix, so its names equal those of a query with one page. Later ones
    // add it after the dates, as in 2023070120230731pag2-con-nfse-ser-pres.xml; without it each
    // page would overwrite the one before.
    for (const QString& pagina : {QString(), QStringLiteral("pag2"), QStringLiteral("pag3")}) {
        EXPECT_TRUE(trocas.contains(p + pagina + QStringLiteral("-con-nfse-ser-pres.xml")))
            << trocas.join(u' ').toStdString();
        EXPECT_TRUE(trocas.contains(p + pagina + QStringLiteral("-lista-nfse-ser-pres.xml")));
    }
}

TEST_F(Betha, Layout202PaginasComPrefixos) {
    for (int i = 1; i <= 3; ++i)
        nota(QString::number(i), QStringLiteral("A"), QStringLiteral("2023-07-0%1T09:00:00").arg(i));
    m_nfse.scriptAnswer(kCnpj, QStringLiteral("ns2"));
    auto c = componente202();
    consultar(*c);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
    // Three notes fill two pages. The second request is sent only if the next-page mark was found
    // in the prefixed answer, so this count tests more than the reading of the notes.
    EXPECT_EQ(m_nfse.requests().size(), 2);
    TNotasFiscais& notas = c->NotasFiscais();
    ASSERT_EQ(notas.Count(), 3);
    EXPECT_EQ(notas[2].NFSe().Numero, QStringLiteral("3"));
    EXPECT_EQ(notas[0].NFSe().Tomador.RazaoSocial, QStringLiteral("Silva & Filhos Ltda"));
}

TEST_F(Betha, Layout202PaginaQueNaoAvancaEncerraAConsulta) {
    nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-07-03T09:15:00"));
    m_nfse.scriptAnswer(kCnpj, QStringLiteral("pagina-repetida"));
    auto c = componente202();
    consultar(*c);
    // One request is enough: a next page that does not move forward must not be asked for again.
    // The query then ends as one without notes, although note 1 is registered.
    EXPECT_EQ(m_nfse.requests().size(), 1);
    EXPECT_EQ(codigos(c->WebService().ConsultaNFSe), QStringList{QStringLiteral("X203")});
}

TEST_F(Betha, Layout202PaginasSemFimTemLimite) {
    // A service that always announces a next page: the query stops at the first page that brings
    // no new note, or at the limit of pages, keeps every note received once, and says why.
    nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-07-03T09:15:00"));
    nota(QStringLiteral("2"), QStringLiteral("A"), QStringLiteral("2023-07-04T09:15:00"));
    struct Caso {
        const char* roteiro;
        int pedidos;
        int notas;
        QString motivo;
    };
    // In the first script page 2 repeats notes 1 and 2 and page 3 is never requested, hence two
    // requests and two notes. In the second each page brings two new notes, so the limit stops the
    // query, and the alert is built with the number of the page that was not fetched.
    const Caso casos[] = {
        {"paginas-repetidas", 2, 2, PaginacaoSemNotasNovas(2, 3)},
        {"paginas-novas", kMaxPaginasPorConsulta, 2 * kMaxPaginasPorConsulta,
         PaginacaoNoLimite(kMaxPaginasPorConsulta + 1)},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.roteiro);
        m_nfse.scriptAnswer(kCnpj, QLatin1String(caso.roteiro));
        // Requests of the previous case are still in the list, so only the difference belongs to
        // this one.
        const qsizetype antes = m_nfse.requests().size();
        auto c = componente202();
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        EXPECT_EQ(m_nfse.requests().size() - antes, caso.pedidos);
        ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
        // Stopping early is an alert and not an error: the notes received are valid, but the
        // caller has to learn that the result may be incomplete.
        ASSERT_EQ(r.Alertas().Count(), 1);
        EXPECT_EQ(r.Alertas()[0].Codigo, QStringLiteral("X204"));
        EXPECT_EQ(r.Alertas()[0].Descricao, caso.motivo);
        TNotasFiscais& notas = c->NotasFiscais();
        ASSERT_EQ(notas.Count(), caso.notas);
        QSet<QString> numeros;
        for (int i = 0; i < notas.Count(); ++i)
            numeros.insert(notas[i].NFSe().Numero);
        // A set drops repeated numbers, so equal sizes prove that no note was added twice.
        EXPECT_EQ(numeros.size(), caso.notas);
        EXPECT_TRUE(numeros.contains(QStringLiteral("2")));
    }
}

TEST_F(Betha, Layout202PaginaSeguinteFalhaENotasRecebidasFicam) {
    for (int i = 1; i <= 3; ++i)
        nota(QString::number(i), QStringLiteral("A"), QStringLiteral("2023-07-0%1T09:00:00").arg(i));
    m_nfse.scriptAnswer(kCnpj, QStringLiteral("falha-apos-a-primeira"));
    auto c = componente202();
    consultar(*c);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    EXPECT_EQ(m_nfse.requests().size(), 2);
    ASSERT_EQ(codigos(r), QStringList{QStringLiteral("X999")});
    // A failure on page 2 marks the whole query as failed, yet notes 1 and 2 from page 1 stay in
    // the list and on disk. A caller must not take a failed query to mean an empty list.
    EXPECT_FALSE(r.Sucesso);
    TNotasFiscais& notas = c->NotasFiscais();
    ASSERT_EQ(notas.Count(), 2);
    EXPECT_EQ(notas[1].NFSe().Numero, QStringLiteral("2"));
    EXPECT_EQ(arquivos(QStringLiteral("notas")).size(), 2);
}

TEST_F(Betha, Layout202FaixaDeNumeros) {
    nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-07-03T09:15:00"));
    nota(QStringLiteral("2"), QStringLiteral("A"), QStringLiteral("2023-07-10T10:00:00"));
    nota(QStringLiteral("40"), QStringLiteral("B"), QStringLiteral("2023-07-31T17:00:00"));
    // Its date lies in July like the others, so only the number, 51 against an upper bound of 50,
    // can exclude it.
    nota(QStringLiteral("51"), QStringLiteral("A"), QStringLiteral("2023-07-31T17:00:00")); // outside
    auto c = componente202();
    c->ConsultarNFSePorFaixa(QStringLiteral("1"), QStringLiteral("50"), 1);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
    EXPECT_EQ(r.ArquivoEnvio,
              QStringLiteral("<ConsultarNfseFaixaEnvio xmlns=\"") + kBetha +
                  QStringLiteral("\"><Prestador><CpfCnpj><Cnpj>11222333000181</Cnpj></CpfCnpj>"
                                 "<InscricaoMunicipal>0012345</InscricaoMunicipal></Prestador>"
                                 "<Faixa><NumeroNfseInicial>1</NumeroNfseInicial><NumeroNfseFinal>50"
                                 "</NumeroNfseFinal></Faixa><Pagina>1</Pagina>"
                                 "</ConsultarNfseFaixaEnvio>"));
    const QList<QJsonObject> pedidos = m_nfse.requests();
    // The three notes come in a single answer here, so no second page is requested.
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0]
                  .value(QStringLiteral("headers"))
                  .toObject()
                  .value(QStringLiteral("SOAPAction"))
                  .toString()
                  .remove(u'"'),
              QStringLiteral("ConsultarNfseFaixaEnvio"));
    TNotasFiscais& notas = c->NotasFiscais();
    ASSERT_EQ(notas.Count(), 3);
    EXPECT_EQ(notas[2].NFSe().Numero, QStringLiteral("40"));
    EXPECT_EQ(notas[2].NFSe().Tomador.RazaoSocial, QStringLiteral("Silva & Filhos Ltda"));
}

// The real provider of the municipality with its message changed after it was built, as a fault
// in building it would change it.
std::function<void(QString&)> g_alterar;

// Lets the real provider build its message and then edits it, so the rest of the query handles the
// altered text as its own. The edit comes from g_alterar because the factory is registered as a
// plain function and cannot carry data of the case.
template <typename P>
class ComMensagemAlterada : public P {
public:
    using P::P;
    // Has the same form as the real factories CriarProvedorBetha and CriarProvedorBetha202, so it
    // can be registered in their place.
    static std::shared_ptr<IFiscalNFSeXProvider> criar(TFiscalDFe* dono) {
        return TFiscalNFSeXProvider::Criar<ComMensagemAlterada<P>>(dono);
    }

protected:
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& r) override {
        P::MontarConsultaNFSe(r);
        // g_alterar must hold a function whenever this runs, as calling an empty std::function
        // throws.
        g_alterar(r.ArquivoEnvio);
    }
};

TEST_F(Betha, MensagemForaDoSchemaOuSemSchemaNadaEEnviado) {
    struct Caso {
        const char* nome;
        bool layout202;
        std::function<void(QString&)> alterar;
    };
    // Each edit leaves the XML well formed, so it is the schema that rejects it: 01/07/2023 is not
    // an XML date, and the changed root or namespace is not the one the schema declares.
    const Caso casos[] = {
        {"1.00 data em outra forma", false,
         [](QString& m) { m.replace(QStringLiteral("2023-07-01"), QStringLiteral("01/07/2023")); }},
        // The message as the ABRASF base writes it, before the re-rooting: not what the service reads.
        {"1.00 sem a troca da raiz", false,
         [](QString& m) {
             // The opening and closing tags are changed together; altering just one would break
             // the XML and test the parser in place of the schema.
             m.replace(QStringLiteral("ns3:ConsultarNfseEnvio xmlns:ns3="),
                       QStringLiteral("ConsultarNfseEnvio xmlns="));
             m.replace(QStringLiteral("</ns3:"), QStringLiteral("</"));
         }},
        {"2.02 data em outra forma", true,
         [](QString& m) { m.replace(QStringLiteral("2023-07-01"), QStringLiteral("01/07/2023")); }},
        {"2.02 namespace da ABRASF", true,
         [](QString& m) { m.replace(QLatin1String(ns::Betha), QLatin1String(ns::AbrasfV2)); }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const TVersaoNFSe versao = caso.layout202 ? TVersaoNFSe::ve202 : TVersaoNFSe::ve100;
        // The registration is shared by the whole process and has to happen before the component
        // is built, which is when the provider for the municipality is chosen.
        TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::proBetha, versao,
                                               caso.layout202
                                                   ? &ComMensagemAlterada<TFiscalNFSeProviderBetha202>::criar
                                                   : &ComMensagemAlterada<TFiscalNFSeProviderBetha>::criar);
        g_alterar = caso.alterar;
        auto c = caso.layout202 ? componente202() : componente100();
        consultar(*c);
        // The real factory is put back before the assertions, since a failed ASSERT leaves the
        // test at once and later tests would otherwise receive the altering provider.
        TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::proBetha, versao,
                                               caso.layout202 ? &CriarProvedorBetha202 : &CriarProvedorBetha);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_EQ(codigos(r), QStringList{QStringLiteral("X800")});
        EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QStringLiteral("Erro de Validação: ")));
    }
    g_alterar = nullptr;
    EXPECT_TRUE(m_nfse.requests().isEmpty());

    for (bool layout202 : {false, true}) {
        SCOPED_TRACE(layout202 ? "2.02" : "1.00");
        auto c = layout202 ? componente202() : componente100();
        // Set after the component was built with the valid path, so the schema is missing only
        // when the query comes to validate.
        c->Configuracoes().Arquivos().SetPathSchemas(m_dir.file(QStringLiteral("sem-schemas")) + u'/');
        try {
            consultar(*c);
            // A missing schema is an exception and not an entry in Erros, unlike a message the
            // schema rejects. Returning normally would mean the message went on without
            // validation.
            ADD_FAILURE() << "a consulta sem o arquivo de schema deveria falhar";
        } catch (const EFiscalDFeException& e) {
            EXPECT_TRUE(mensagemDe(e).endsWith(QStringLiteral(".xsd\r\nNão encontrado")))
                << mensagemDe(e).toStdString();
        }
    }
    EXPECT_TRUE(m_nfse.requests().isEmpty());
}

TEST_F(Betha, HomologacaoUsaAsChavesHom) {
    for (bool layout202 : {false, true}) {
        SCOPED_TRACE(layout202 ? "2.02" : "1.00");
        // The same note is registered in both turns, and each query still has to return exactly
        // one.
        nota(QStringLiteral("9"), QString(), QStringLiteral("2023-07-05T08:00:00"));
        const int codigo = layout202 ? kIranduba : kCruzeiroDoSul;
        auto c = componente(codigo, layout202 ? tabela202() : tabela100(), kSchemas);
        c->Configuracoes().WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
        // The code is set again after the environment changes, so that it is applied with
        // homologation already in force.
        c->Configuracoes().Geral().SetCodigoMunicipio(codigo);
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
        EXPECT_EQ(c->NotasFiscais().Count(), 1);
        EXPECT_EQ(m_nfse.requests().last().value(QStringLiteral("path")).toString(),
                  layout202 ? QStringLiteral("/betha202/1") : QStringLiteral("/betha/1"));
    }
    const qsizetype antes = m_nfse.requests().size();
    for (bool layout202 : {false, true}) {
        SCOPED_TRACE(layout202 ? "2.02 sem Hom" : "1.00 sem Hom");
        const int codigo = layout202 ? kIranduba : kCruzeiroDoSul;
        // Only the production address is left in the table. The query must stop with X999 and not
        // fall back to it, which would send test traffic to the real service.
        auto c = componente(codigo, layout202 ? tabela202(false) : tabela100(true, false), kSchemas);
        c->Configuracoes().WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
        c->Configuracoes().Geral().SetCodigoMunicipio(codigo);
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_EQ(codigos(r), QStringList{QStringLiteral("X999")});
        EXPECT_EQ(r.Erros()[0].Descricao,
                  QStringLiteral("Erro de Conexão: Não informado a URL de Homologação, "
                                 "favor entrar em contato com a Prefeitura ou Provedor."));
    }
    EXPECT_EQ(m_nfse.requests().size(), antes);
}

} // namespace
