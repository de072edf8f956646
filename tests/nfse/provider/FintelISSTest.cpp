/*
 * Checks the fintelISS provider end to end: factory, schema folders, SOAP request, answer reading,
 * saved files and choice of address. Before each test the fixture generates the schemas of three
 * municipalities from the ABRASF 2.02 one; a test then writes a table entry, builds a component on
 * it and, except in the factory test, sends the same query through consultar. A municipality's
 * namespace has to agree in its schema, its table entry and the message the provider builds.
 * Results are read from WebService().ConsultaNFSe, NotasFiscais() and the requests logged by the
 * test service.
 */
#include "ConsultaMunicipalTeste.h"
#include "FiscalDFeException.h"
#include "FiscalNFSeXProviderManager.h"
#include "NFSeNamespaces.h"
#include "fintelISS.Provider.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace nfse;
using namespace consulta_municipal;

const QString kFintel = QLatin1String(ns::FintelIssServico);
const QString kNsMunicipio = QStringLiteral("http://nfse.municipio-teste.gov.br/fintel/nfse.xsd");

// A fintelISS municipality of the test table: its layout and the namespace its table gives.
struct Municipio {
    int codigo;
    const char* versao;
    QString ns; // ProXMLNameSpace; empty for none
};

// These cover layout 2.00, layout 2.02 with a namespace of its own and 2.02 without one. versao is
// used both as a folder name in the schema path and as Versao in the table.
const Municipio kOurinhos{3525904, "2.00", QString()};
const Municipio kToledo{4115200, "2.02", kNsMunicipio};
const Municipio kPresidenteEpitacio{3538709, "2.02", QString()};

class FintelISS : public Base, public ::testing::Test {
protected:
    void SetUp() override {
        // The schemas of the three municipalities, written by the generator as the build writes
        // those of the built-in table: unchanged for 2.00, in the municipality's namespace or in
        // none for 2.02.
        gerarSchema(kOurinhos, QString());
        gerarSchema(kToledo, QStringLiteral("--namespace=") + kNsMunicipio);
        gerarSchema(kPresidenteEpitacio, QStringLiteral("--sem-namespace"));
    }

    // The source is the 2.02 schema and the output is named nfseV202.xsd even for layout 2.00; the
    // folder carries the difference. kToledo gives fintelISS/2.02/4115200/nfseV202.xsd under
    // schemas().
    void gerarSchema(const Municipio& m, const QString& opcao) {
        QStringList args{QStringLiteral(TARVELIN_NFSE_SCHEMAS "/ABRASF/2.02/nfse_v2_02.xsd"),
                         schemas() + QStringLiteral("fintelISS/") + QLatin1String(m.versao) + u'/' +
                             QString::number(m.codigo) + QStringLiteral("/nfseV202.xsd")};
        if (!opcao.isEmpty())
            args << opcao;
        QProcess p;
        p.start(QStringLiteral(TARVELIN_NFSE_SCHEMA_MUNICIPIO), args);
        // False both after 30 seconds and when the program cannot be started. A failed assertion
        // leaves just this helper, but a fatal failure during SetUp keeps the test body from
        // running.
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    QString schemas() const { return m_dir.file(QStringLiteral("Schemas/NFSe")) + u'/'; }

    // Production gets a path with the municipality's code and homologation the fixed /fintel/1, so
    // the path of a received request tells which key was used. With homologacao false the second
    // key is absent, not blank.
    QByteArray tabela(const Municipio& m, bool homologacao = true) const {
        QByteArray ini = '[' + QByteArray::number(m.codigo) +
                         "]\nNome=Teste\nUF=SP\nProvedor=fintelISS\nVersao=" + m.versao +
                         "\nProRecepcionar=" + url(QStringLiteral("/fintel/%1").arg(m.codigo)) + '\n';
        if (homologacao)
            ini += "HomRecepcionar=" + url(QStringLiteral("/fintel/1")) + '\n';
        // The homologation namespace differs from the one in the schema, so a provider that used
        // it would send a message that fails validation.
        if (!m.ns.isEmpty())
            ini += "ProXMLNameSpace=" + m.ns.toUtf8() +
                   "\nHomXMLNameSpace=http://homologacao.invalido/nfse.xsd\n";
        return ini;
    }

    std::unique_ptr<TFiscalNFSeX> componente(const Municipio& m, bool homologacao = true) {
        return Base::componente(m.codigo, tabela(m, homologacao), schemas());
    }

    // The number, the July period and page 1 are fixed; the messages in PedidosComoRecebidos and
    // the file names in ServicosPrestadosComVariasNotas depend on them.
    static void consultar(TFiscalNFSeX& c) {
        c.ConsultarNFSeServicoPrestadoPorNumero(QStringLiteral("1"), 1, kInicio, kFim, TtpPeriodo::tpEmissao);
    }
};

TEST_F(FintelISS, FabricaSoParaOsLayoutsDoProvedor) {
    struct Caso {
        const char* versao;
        bool temProvedor;
        bool layout202;
    };
    const Caso casos[] = {
        {"2.00", true, false}, {"2.02", true, true}, {"1.00", false, false}, {"2.01", false, false}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.versao);
        auto c = componente(Municipio{kOurinhos.codigo, caso.versao, QString()});
        IFiscalNFSeXProvider* p = c->Provider().get();
        EXPECT_EQ(p != nullptr, caso.temProvedor);
        if (!p)
            continue;
        // The 2.02 class derives from the 2.00 one, so this cast holds for both layouts and the
        // next one tells them apart.
        EXPECT_TRUE(dynamic_cast<TFiscalNFSeProviderfintelISS200*>(p));
        EXPECT_EQ(dynamic_cast<TFiscalNFSeProviderfintelISS202*>(p) != nullptr, caso.layout202);
    }
}

TEST_F(FintelISS, MunicipioDesconhecidoNaCompilacaoGanhaSeuSchema) {
    // Municipalities the build made no copy for (added by an installation's table): the first
    // query writes the copy in the data folder, validates against it and sends; the
    // next query finds it there.
    nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-07-03T09:15:00"));
    const Municipio desconhecidos[] = {
        {3550308, "2.00", QString()}, {3304557, "2.02", kNsMunicipio}, {4106902, "2.02", QString()}};
    const QString dados = m_dir.file(QStringLiteral("dados"));
    for (const Municipio& m : desconhecidos) {
        SCOPED_TRACE(m.codigo);
        const QString pasta = dados + QStringLiteral("/SchemasMunicipios/NFSe/fintelISS/") +
                              QLatin1String(m.versao) + u'/' + QString::number(m.codigo) + u'/';
        for (int vez = 1; vez <= 2; ++vez) {
            SCOPED_TRACE(vez);
            // The program's schema tree holds the ABRASF schema and no fintelISS copy.
            auto c = Base::componente(m.codigo, tabela(m), QStringLiteral(TARVELIN_NFSE_SCHEMAS "/"));
            c->Configuracoes().Arquivos().SetPastaDados(dados);
            // The service's log grows across the six queries (three municipalities, two rounds),
            // so a difference is checked and not a total.
            const qsizetype antes = m_nfse.requests().size();
            consultar(*c);
            const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
            ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
            EXPECT_EQ(m_nfse.requests().size() - antes, 1);
            ASSERT_EQ(c->NotasFiscais().Count(), 1);
            EXPECT_TRUE(QFileInfo::exists(pasta + QStringLiteral("nfseV202.xsd")));
            EXPECT_TRUE(QFileInfo::exists(pasta + QStringLiteral("xmldsig-core-schema20020212.xsd")));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral(TARVELIN_NFSE_SCHEMAS "/fintelISS")));
    // A "Schemas" tree in the data folder replaces the program's for every provider: the copies
    // must not start one.
    EXPECT_FALSE(QFileInfo::exists(dados + QStringLiteral("/Schemas")));
}

TEST_F(FintelISS, PedidosComoRecebidos) {
    // %1 and %2 receive the header and the message as escaped text, because both travel as strings
    // inside the SOAP body and not as child elements.
    const QString envelope =
        QStringLiteral("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/"
                       "envelope/\" xmlns:web=\"") +
        kFintel +
        QStringLiteral("\"><soapenv:Header/><soapenv:Body><web:ConsultarNfseServicoPrestado>"
                       "<web:cabecalho>%1</web:cabecalho><web:xml>%2</web:xml>"
                       "</web:ConsultarNfseServicoPrestado></soapenv:Body></soapenv:Envelope>");
    const auto mensagem = [](const QString& xmlns, const QString& prestador) {
        return QStringLiteral("<ConsultarNfseServicoPrestadoEnvio") + xmlns +
               QStringLiteral("><Prestador><CpfCnpj>") + prestador +
               QStringLiteral(
                   "</CpfCnpj><InscricaoMunicipal>0012345</InscricaoMunicipal></Prestador><NumeroNfse>1"
                   "</NumeroNfse><PeriodoEmissao><DataInicial>2023-07-01</DataInicial><DataFinal>"
                   "2023-07-31</DataFinal></PeriodoEmissao><Pagina>1</Pagina>"
                   "</ConsultarNfseServicoPrestadoEnvio>");
    };
    // An empty namespace still produces xmlns="" in the header, whereas the message for the same
    // municipality carries no xmlns at all.
    const auto cabecalho = [](const QString& ns) {
        return QStringLiteral("<cabecalho versao=\"2.02\" xmlns=\"") + ns +
               QStringLiteral("\"><versaoDados>2.02</versaoDados></cabecalho>");
    };
    const QString abrasf = QStringLiteral(" xmlns=\"http://www.abrasf.org.br/nfse.xsd\"");
    const QString cnpj = QStringLiteral("<Cnpj>11222333000181</Cnpj>");
    struct Caso {
        const char* nome;
        Municipio municipio;
        QString documento; // the company's document as configured
        QString mensagem;
        QString cabecalho;
    };
    // Punctuation is dropped from the configured document: 11.222.333/0001-81 becomes the 14
    // digits of a Cnpj, and 123.456.789-09 the 11 digits sent in Cpf.
    const Caso casos[] = {
        // Layout 2.00 still speaks version 2.02, in the ABRASF namespace.
        {"2.00", kOurinhos, QStringLiteral("11.222.333/0001-81"), mensagem(abrasf, cnpj),
         cabecalho(QStringLiteral("http://www.abrasf.org.br/nfse.xsd"))},
        {"2.02 com namespace", kToledo, QStringLiteral("11.222.333/0001-81"),
         mensagem(QStringLiteral(" xmlns=\"") + kNsMunicipio + u'"', cnpj), cabecalho(kNsMunicipio)},
        {"2.02 sem namespace", kPresidenteEpitacio, QStringLiteral("11.222.333/0001-81"),
         mensagem(QString(), cnpj), cabecalho(QString())},
        {"CPF", kOurinhos, QStringLiteral("123.456.789-09"),
         mensagem(abrasf, QStringLiteral("<Cpf>12345678909</Cpf>")),
         cabecalho(QStringLiteral("http://www.abrasf.org.br/nfse.xsd"))},
    };
    int enviados = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto c = componente(caso.municipio);
        c->Configuracoes().Geral().Emitente.CNPJ = caso.documento;
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        // No note is registered in this test, so X203, the code for an answer without notes, is
        // the sign of a complete round trip.
        ASSERT_EQ(codigos(r), QStringList{QStringLiteral("X203")}) << r.Erros()[0].Descricao.toStdString();
        EXPECT_EQ(r.ArquivoEnvio.toStdString(), caso.mensagem.toStdString());
        const QList<QJsonObject> pedidos = m_nfse.requests();
        ASSERT_EQ(pedidos.size(), ++enviados);
        const QJsonObject& pedido = pedidos.last();
        EXPECT_EQ(pedido.value(QStringLiteral("status")).toInt(), 200);
        // The two-argument arg fills both places in one pass, so a percent sign in the header text
        // could not be taken for a placeholder.
        EXPECT_EQ(pedido.value(QStringLiteral("body")).toString().toStdString(),
                  envelope.arg(escapado(caso.cabecalho), escapado(caso.mensagem)).toStdString());
        const QJsonObject cabecalhos = pedido.value(QStringLiteral("headers")).toObject();
        EXPECT_EQ(cabecalhos.value(QStringLiteral("Content-Type")).toString(),
                  QStringLiteral("text/xml; charset=utf-8"));
        EXPECT_EQ(cabecalhos.value(QStringLiteral("SOAPAction")).toString().remove(u'"'),
                  kFintel + QStringLiteral("/ConsultarNfseServicoPrestado"));
        EXPECT_FALSE(pedido.value(QStringLiteral("client")).toString().isEmpty());
    }
}

TEST_F(FintelISS, ServicosPrestadosComVariasNotas) {
    // The service does not narrow its answer by the number 1 in the query, so notes 1, 2 and 40
    // come back. Note 40, at 17:00 on 31 July, shows that the last day is included beyond its
    // midnight.
    nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-07-03T09:15:00"));
    nota(QStringLiteral("2"), QStringLiteral("A"), QStringLiteral("2023-07-10T10:00:00"));
    nota(QStringLiteral("40"), QStringLiteral("B"), QStringLiteral("2023-07-31T17:00:00"));
    nota(QStringLiteral("51"), QStringLiteral("A"), QStringLiteral("2023-08-02T09:00:00")); // outside
    for (const Municipio& m : {kOurinhos, kToledo}) {
        SCOPED_TRACE(m.codigo);
        // Both municipalities save under the same names, so files left by the first pass could
        // hide a missing one in the second.
        QDir(m_dir.file(QStringLiteral("trocas"))).removeRecursively();
        QDir(m_dir.file(QStringLiteral("notas"))).removeRecursively();
        auto c = componente(m);
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
        EXPECT_TRUE(r.Sucesso);
        // The raw envelope keeps the nil attributes and the extracted answer has lost them, so the
        // cleaning happens between the two.
        EXPECT_TRUE(r.EnvelopeRetorno.contains(QLatin1String("xsi:nil")));
        EXPECT_FALSE(r.ArquivoRetorno.contains(QLatin1String("xsi:nil")));
        TNotasFiscais& notas = c->NotasFiscais();
        ASSERT_EQ(notas.Count(), 3);
        const TNFSe& n = notas[0].NFSe();
        EXPECT_EQ(n.Numero, QStringLiteral("1"));
        EXPECT_EQ(n.CodigoVerificacao, QStringLiteral("CV1"));
        EXPECT_EQ(n.Servico.Valores.ValorLiquidoNfse, 1425.5);
        // Ampersands, the less-than sign and accents must come back as plain characters, with no
        // entity left in the text.
        EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("Silva & Filhos Ltda"));
        EXPECT_EQ(n.Servico.Discriminacao, QStringLiteral("Manutenção: 5 < 7 & 8"));
        EXPECT_EQ(n.Prestador.RazaoSocial, QStringLiteral("Prestação São João"));
        EXPECT_EQ(notas[2].NFSe().Numero, QStringLiteral("40"));
        EXPECT_EQ(arquivos(QStringLiteral("notas")),
                  (QStringList{QStringLiteral("1-nfse.xml"), QStringLiteral("2-nfse.xml"),
                               QStringLiteral("40-nfse.xml")}));
        // The period from 1 to 31 July gives the prefix. The four files are the request and the
        // answer, each once as the message and once as the SOAP envelope.
        const QString p = QStringLiteral("2023070120230731");
        EXPECT_EQ(arquivos(QStringLiteral("trocas")),
                  (QStringList{p + QStringLiteral("-con-nfse-ser-pres-soap.xml"),
                               p + QStringLiteral("-con-nfse-ser-pres.xml"),
                               p + QStringLiteral("-lista-nfse-ser-pres-soap.xml"),
                               p + QStringLiteral("-lista-nfse-ser-pres.xml")}));
    }
}

TEST_F(FintelISS, RespostasSemNotas) {
    struct Caso {
        const char* modo;
        QStringList erros;
        const char* descricao;
    };
    // In "erros" the service's own E160 comes first and X202 is added after it, so the order of
    // the list matters. A malformed answer and a SOAP fault both end as the connection error X999.
    const Caso casos[] = {
        {"erros", {QStringLiteral("E160"), QStringLiteral("X202")}, "Prestador não encontrado"},
        {"vazia", {QStringLiteral("X203")}, "Não foi retornado nenhuma NFSe."},
        {"malformada", {QStringLiteral("X999")}, "Erro de Conexão: "},
        {"fault", {QStringLiteral("X999")}, "Erro de Conexão: "},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.modo);
        m_nfse.scriptAnswer(kCnpj, QString::fromUtf8(caso.modo));
        // A note in the period exists, so the empty result comes from the scripted answer and not
        // from a lack of data.
        nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-07-03T09:15:00"));
        auto c = componente(kToledo);
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        EXPECT_EQ(codigos(r), caso.erros);
        ASSERT_GT(r.Erros().Count(), 0);
        EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QString::fromUtf8(caso.descricao)))
            << r.Erros()[0].Descricao.toStdString();
        EXPECT_EQ(c->NotasFiscais().Count(), 0);
    }
    // Four queries, four requests: these failures arise from the answers, and none of them makes
    // the component send again.
    EXPECT_EQ(m_nfse.requests().size(), 4);
}

// Global because criar is registered as a plain function and has no place to carry a closure. It
// must be set before a query runs: calling an empty std::function throws.
std::function<void(QString&)> g_alterar;

template <typename P>
class ComMensagemAlterada : public P {
public:
    using P::P;
    static std::shared_ptr<IFiscalNFSeXProvider> criar(TFiscalDFe* dono) {
        return TFiscalNFSeXProvider::Criar<ComMensagemAlterada<P>>(dono);
    }

protected:
    // Alters the message after the real builder has finished and before validation, so the schema
    // check sees the provider's own text with one change.
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& r) override {
        P::MontarConsultaNFSe(r);
        g_alterar(r.ArquivoEnvio);
    }
};

TEST_F(FintelISS, MensagemForaDoSchemaOuSemSchemaNadaEEnviado) {
    struct Caso {
        const char* nome;
        Municipio municipio;
        std::function<void(QString&)> alterar;
    };
    // The changes leave well-formed XML and break one schema rule each: 01/07/2023 is not an XML
    // date, the ABRASF namespace is not the one in kToledo's schema, and kPresidenteEpitacio's
    // schema has no namespace.
    const Caso casos[] = {
        {"2.00 data em outra forma", kOurinhos,
         [](QString& m) { m.replace(QStringLiteral("2023-07-01"), QStringLiteral("01/07/2023")); }},
        {"2.02 namespace da ABRASF", kToledo,
         [](QString& m) { m.replace(kNsMunicipio, QLatin1String(ns::AbrasfV2)); }},
        {"2.02 sem namespace com um", kPresidenteEpitacio,
         [](QString& m) {
             // The opening bracket in the search text keeps the closing tag out of the
             // replacement.
             m.replace(QStringLiteral("<ConsultarNfseServicoPrestadoEnvio>"),
                       QStringLiteral("<ConsultarNfseServicoPrestadoEnvio xmlns=\"") + kNsMunicipio +
                           QStringLiteral("\">"));
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const TVersaoNFSe versao =
            QLatin1String(caso.municipio.versao) == u"2.00" ? TVersaoNFSe::ve200 : TVersaoNFSe::ve202;
        // Registration is by provider and version, so the wrapper replaces the factory of one
        // layout. It has to precede componente, which obtains its provider through that factory.
        TFiscalNFSeXProviderManager::Registrar(
            TnfseProvedor::profintelISS, versao,
            versao == TVersaoNFSe::ve200 ? &ComMensagemAlterada<TFiscalNFSeProviderfintelISS200>::criar
                                         : &ComMensagemAlterada<TFiscalNFSeProviderfintelISS202>::criar);
        g_alterar = caso.alterar;
        auto c = componente(caso.municipio);
        consultar(*c);
        // The real factory goes back before the assertions: a failed ASSERT leaves the test at
        // once and would keep the altering one registered for later tests.
        TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::profintelISS, versao,
                                               versao == TVersaoNFSe::ve200 ? &CriarProvedorfintelISS200
                                                                            : &CriarProvedorfintelISS202);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_EQ(codigos(r), QStringList{QStringLiteral("X800")});
        EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QStringLiteral("Erro de Validação: ")));
    }
    g_alterar = nullptr;
    EXPECT_TRUE(m_nfse.requests().isEmpty());

    // The schema is looked for in the municipality's own folder, and only there.
    ASSERT_TRUE(QFile::remove(schemas() + QStringLiteral("fintelISS/2.02/4115200/nfseV202.xsd")));
    // A usable schema now lies one level up, in fintelISS/2.02/. A lookup that fell back to the
    // parent folder would find it, and the query below would not throw.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARVELIN_NFSE_SCHEMAS "/ABRASF/2.02/nfse_v2_02.xsd"),
                            schemas() + QStringLiteral("fintelISS/2.02/nfseV202.xsd")));
    auto c = componente(kToledo);
    try {
        consultar(*c);
        ADD_FAILURE() << "a consulta sem o arquivo de schema deveria falhar";
    } catch (const EFiscalDFeException& e) {
        EXPECT_TRUE(
            mensagemDe(e).endsWith(QStringLiteral("fintelISS/2.02/4115200/nfseV202.xsd\r\nNão encontrado")))
            << mensagemDe(e).toStdString();
    }
    EXPECT_TRUE(m_nfse.requests().isEmpty());
}

TEST_F(FintelISS, HomologacaoUsaAsChavesHomEONamespaceDeProducao) {
    nota(QStringLiteral("9"), QString(), QStringLiteral("2023-07-05T08:00:00"));
    auto c = componente(kToledo);
    c->Configuracoes().WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
    // The municipality is selected again so that its Hom keys apply in the environment just set.
    c->Configuracoes().Geral().SetCodigoMunicipio(kToledo.codigo);
    consultar(*c);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
    EXPECT_EQ(c->NotasFiscais().Count(), 1);
    // The production namespace goes out even in homologation, and the value under HomXMLNameSpace
    // is not used; it would not match the generated schema.
    EXPECT_TRUE(r.ArquivoEnvio.startsWith(QStringLiteral("<ConsultarNfseServicoPrestadoEnvio xmlns=\"") +
                                          kNsMunicipio + u'"'));
    ASSERT_EQ(m_nfse.requests().size(), 1);
    EXPECT_EQ(m_nfse.requests().last().value(QStringLiteral("path")).toString(), QStringLiteral("/fintel/1"));

    // Without HomRecepcionar there is no fallback to the production address: the query ends in
    // X999 and the request count stays at 1.
    auto sem = componente(kToledo, false);
    sem->Configuracoes().WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
    sem->Configuracoes().Geral().SetCodigoMunicipio(kToledo.codigo);
    consultar(*sem);
    const TNFSeConsultaNFSeResponse& rs = sem->WebService().ConsultaNFSe;
    ASSERT_EQ(codigos(rs), QStringList{QStringLiteral("X999")});
    EXPECT_EQ(rs.Erros()[0].Descricao,
              QStringLiteral("Erro de Conexão: Não informado a URL de Homologação, "
                             "favor entrar em contato com a Prefeitura ou Provedor."));
    EXPECT_EQ(m_nfse.requests().size(), 1);
}

} // namespace
