#include "CertificateFactory.h"
#include "FiscalDFeException.h"
#include "FiscalNFSeX.h"
#include "FiscalNFSeXProviderManager.h"
#include "Ginfes.Provider.h"
#include "ISSCuritiba.Provider.h"
#include "ISSFortaleza.Provider.h"
#include "NFSeNamespaces.h"
#include "NfseProcess.h"
#include "TempDir.h"

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace nfse;

// The surrounding namespace has no name, so this instance belongs to this file alone; it is built
// on the first call and shared by the tests here.
const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

const QString kCnpj = QStringLiteral("11222333000181");
const QDateTime kInicio(QDate(2023, 7, 1), QTime());
// The time of day does not reach the service: the message is expected to carry 2023-07-31, and a
// note of 17:00 that day is found.
const QDateTime kFim(QDate(2023, 7, 31), QTime(18, 30));

// A municipality of one of the three providers and the stand-in dialect that plays its service.
struct Municipio {
    const char* provedor; // as the municipality table names it
    int codigo;
    // Also the first part of the service path in the homologation table, and of the test name.
    const char* dialeto;
    // Curitiba is the one whose message goes unsigned; the tests expect a signature or none by
    // this field.
    bool assina;
};

const Municipio kRibeiraoPreto{"Ginfes", 3543402, "ginfes", true};
const Municipio kSorocaba{"Ginfes", 3552205, "ginfes", true};
const Municipio kCuritiba{"ISSCuritiba", 4106902, "isscuritiba", false};
const Municipio kFortaleza{"ISSFortaleza", 2304400, "issfortaleza", true};
const Municipio kFortalezaUtf8{"ISSFortaleza", 2304400, "issfortaleza-utf8", true};

// GoogleTest finds this through the argument's namespace, so it must stay beside Municipio.
// Without it a parameter is printed as raw bytes.
void PrintTo(const Municipio& m, std::ostream* os) {
    *os << m.dialeto << ' ' << m.codigo;
}

// GoogleTest allows only letters, digits and underscores here and wants the names unique.
// issfortaleza-utf8 with 2304400 becomes issfortalezautf8_2304400; the code keeps the two Ginfes
// cities apart, the dialect the two Fortaleza entries.
std::string nomeDoCaso(const ::testing::TestParamInfo<Municipio>& info) {
    return QString::fromLatin1(info.param.dialeto).remove(u'-').toStdString() + '_' +
           std::to_string(info.param.codigo);
}

// Whether the component holds the provider class the municipality's provider names.
bool provedorCerto(const TFiscalNFSeX& c, const Municipio& m) {
    // A name other than the first two is taken as Fortaleza, so a new provider needs its own
    // branch here. A failed cast gives a null pointer, which turns into false.
    const IFiscalNFSeXProvider* p = c.Provider().get();
    const QString nome = QLatin1String(m.provedor);
    if (nome == u"Ginfes")
        return dynamic_cast<const TFiscalNFSeProviderGinfes*>(p);
    if (nome == u"ISSCuritiba")
        return dynamic_cast<const TFiscalNFSeProviderISSCuritiba*>(p);
    return dynamic_cast<const TFiscalNFSeProviderISSFortaleza*>(p);
}

QStringList codigos(const TNFSeWebserviceResponse& r) {
    QStringList out;
    for (int i = 0; i < r.Erros().Count(); ++i)
        out << r.Erros()[i].Codigo;
    return out;
}

// Has no GoogleTest base of its own. The classes below add Test or TestWithParam, and since
// TestWithParam already contains Test, a second one here would make the fixture ambiguous.
class Base {
protected:
    // The component of the municipality, its table sending every query to the stand-in.
    std::unique_ptr<TFiscalNFSeX> componente(const Municipio& m, const QString& tabela = QString()) {
        auto c = std::make_unique<TFiscalNFSeX>();
        auto& conf = c->Configuracoes();
        // With no table given, one is written that sends this municipality to its dialect. The
        // homologation tests pass their own, with separate addresses.
        conf.Arquivos().SetIniServicos(
            tabela.isEmpty() ? m_nfse.writeTable({{m.codigo, QStringLiteral("Teste")}},
                                                 QLatin1String(m.provedor), QLatin1String(m.dialeto))
                             : tabela);
        conf.Arquivos().SetPathSalvar(m_dir.file(QStringLiteral("trocas")));
        conf.Arquivos().PathNFSe = m_dir.file(QStringLiteral("notas"));
        conf.Arquivos().SetPathSchemas(QStringLiteral(TARVELIN_NFSE_SCHEMAS "/"));
        conf.Geral().Emitente.CNPJ = QStringLiteral("11.222.333/0001-81");
        conf.Geral().Emitente.InscMun = QStringLiteral("0012345");
        conf.Geral().Salvar = true;
        conf.WebServices().Salvar = true;
        conf.WebServices().SetTimeOut(5000);
        conf.WebServices().SetArquivoCA(m_nfse.caFile());
        conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        conf.Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
        conf.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        conf.Certificados().SetDadosPFX(fabrica().company().pfx);
        conf.Certificados().SetSenha(QStringLiteral("1234"));
        conf.WebServices().Ambiente = TpcnTipoAmbiente::taProducao;
        // Comes after the table, environment and certificate. A caller that changes Ambiente later
        // sets the code again, as the homologation tests do.
        conf.Geral().SetCodigoMunicipio(m.codigo);
        return c;
    }

    // Returns nothing: the outcome is in WebService().ConsultaNFSe and NotasFiscais() of the same
    // component.
    static void consultar(TFiscalNFSeX& c, const QDateTime& inicio = kInicio, const QDateTime& fim = kFim) {
        c.ConsultarNFSePorPeriodo(inicio, fim, 1, QString(), TtpPeriodo::tpEmissao);
    }

    // The description mixes a line break tag, a bare less-than sign, an ampersand and accented
    // letters, so one note exercises both decoding and the treatment of line breaks. The net value
    // is sent as it is, not left to be worked out.
    void nota(const QString& numero, const QString& serie, const QString& emissao) {
        m_nfse.addNote(kCnpj, numero + serie,
                       {{QStringLiteral("Numero"), numero},
                        {QStringLiteral("Serie"), serie},
                        {QStringLiteral("CodigoVerificacao"), QStringLiteral("CV") + numero},
                        {QStringLiteral("DataEmissao"), emissao},
                        {QStringLiteral("ValorServicos"), QStringLiteral("1425.50")},
                        {QStringLiteral("ValorIss"), QStringLiteral("75.00")},
                        {QStringLiteral("ValorLiquido"), QStringLiteral("1425.50")},
                        {QStringLiteral("Discriminacao"), QStringLiteral("Manutenção<br>Peças: 5 < 7 & 8")},
                        {QStringLiteral("TomadorCpfCnpj"), QStringLiteral("99888777000166")},
                        {QStringLiteral("TomadorRazaoSocial"), QStringLiteral("Ação Tomadora Ltda")},
                        {QStringLiteral("PrestadorRazaoSocial"), QStringLiteral("Prestação São João")}});
    }

    QStringList arquivos(const QString& pasta) const {
        // A missing folder gives an empty list, so the check for no note files holds even if
        // nothing created it.
        return QDir(m_dir.file(pasta)).entryList(QDir::Files, QDir::Name);
    }

    TempDir m_dir;
    NfseProcess m_nfse{fabrica()};
};

class ConsultaPorMunicipio : public Base, public ::testing::TestWithParam<Municipio> {};

// Each TEST_P of this fixture runs five times, once per value.
INSTANTIATE_TEST_SUITE_P(Provedores, ConsultaPorMunicipio,
                         ::testing::Values(kRibeiraoPreto, kSorocaba, kCuritiba, kFortaleza, kFortalezaUtf8),
                         nomeDoCaso);

// Notes 1, 2 and 40 lie in July, the last at 17:00 on the 31st; note 51 is from 2 August and must
// be left out, which gives the count of 3.
TEST_P(ConsultaPorMunicipio, PeriodoComVariasNotasViraNotasEArquivos) {
    nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-07-03T09:15:00"));
    nota(QStringLiteral("2"), QStringLiteral("A"), QStringLiteral("2023-07-10T10:00:00"));
    nota(QStringLiteral("40"), QStringLiteral("B"), QStringLiteral("2023-07-31T17:00:00"));
    nota(QStringLiteral("51"), QStringLiteral("A"), QStringLiteral("2023-08-02T09:00:00")); // outside
    auto c = componente(GetParam());
    ASSERT_TRUE(provedorCerto(*c, GetParam()));
    consultar(*c);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
    EXPECT_TRUE(r.Sucesso);

    const QList<QJsonObject> pedidos = m_nfse.requests();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].value(QStringLiteral("status")).toInt(), 200);
    // The name is looked for anywhere in the body, so it is found in escaped text too, which is
    // how Ginfes and Fortaleza carry the message.
    EXPECT_EQ(pedidos[0].value(QStringLiteral("body")).toString().contains(QLatin1String("Signature")),
              GetParam().assina);

    // The envelope is compared as decoded text; its declaration still names the encoding the bytes
    // came in.
    if (QLatin1String(GetParam().dialeto) == u"issfortaleza") {
        // This variant of the service answers in Windows-1252 bytes, declared as such.
        EXPECT_TRUE(
            r.EnvelopeRetorno.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"windows-1252\"?>")))
            << r.EnvelopeRetorno.left(80).toStdString();
    }

    TNotasFiscais& notas = c->NotasFiscais();
    ASSERT_EQ(notas.Count(), 3);
    const TNFSe& n = notas[0].NFSe();
    EXPECT_EQ(n.Numero, QStringLiteral("1"));
    EXPECT_EQ(n.CodigoVerificacao, QStringLiteral("CV1"));
    EXPECT_EQ(n.DataEmissao, QDateTime(QDate(2023, 7, 3), QTime(9, 15)));
    // 1425.5 has an exact binary form, so equality without a tolerance holds.
    EXPECT_EQ(n.Servico.Valores.ValorLiquidoNfse, 1425.5);
    EXPECT_EQ(n.Tomador.IdentificacaoTomador.CpfCnpj, QStringLiteral("99888777000166"));
    // Accented letters arrive whole whatever encoding the answer was written in; "<" and "&" of the
    // data stay. Ginfes and Fortaleza write a line break as <br>, which becomes ";"; Curitiba's
    // answers are read as they come.
    EXPECT_EQ(n.Tomador.RazaoSocial, QStringLiteral("Ação Tomadora Ltda"));
    EXPECT_EQ(n.Prestador.RazaoSocial, QStringLiteral("Prestação São João"));
    EXPECT_EQ(n.Servico.Discriminacao, QLatin1String(GetParam().provedor) == u"ISSCuritiba"
                                           ? QStringLiteral("Manutenção<br>Peças: 5 < 7 & 8")
                                           : QStringLiteral("Manutenção;Peças: 5 < 7 & 8"));
    EXPECT_EQ(notas[2].NFSe().Numero, QStringLiteral("40"));

    EXPECT_EQ(arquivos(QStringLiteral("notas")),
              (QStringList{QStringLiteral("1_A-nfse.xml"), QStringLiteral("2_A-nfse.xml"),
                           QStringLiteral("40_B-nfse.xml")}));
    EXPECT_EQ(notas[2].NomeArq, m_dir.file(QStringLiteral("notas/40_B-nfse.xml")));
    EXPECT_TRUE(TempDir::read(notas[2].NomeArq).contains("40</"));
    // First and last day run together, 20230701 and 20230731; the 18:30 of kFim leaves no trace in
    // the name.
    const QString prefixo = QStringLiteral("2023070120230731");
    EXPECT_EQ(arquivos(QStringLiteral("trocas")),
              (QStringList{prefixo + QStringLiteral("-con-nfse-soap.xml"),
                           prefixo + QStringLiteral("-con-nfse.xml"),
                           prefixo + QStringLiteral("-lista-nfse-con-soap.xml"),
                           prefixo + QStringLiteral("-lista-nfse-con.xml")}));
    // The saved request has an XML declaration before the message, hence the comparison at both
    // ends and not as a whole.
    const QString pedidoSalvo = QString::fromUtf8(
        TempDir::read(m_dir.file(QStringLiteral("trocas/") + prefixo + QStringLiteral("-con-nfse.xml"))));
    EXPECT_TRUE(pedidoSalvo.startsWith(QLatin1String("<?xml")) && pedidoSalvo.endsWith(r.ArquivoEnvio))
        << pedidoSalvo.toStdString();
}

TEST_P(ConsultaPorMunicipio, RespostasSemNotas) {
    struct Caso {
        const char* modo; // of the stand-in's script for the company
        QStringList erros;
        const char* descricao; // the start of the first item's text
    };
    // Ginfes and Fortaleza answer a period without notes with no list; Curitiba with an empty one.
    const bool semLista = QLatin1String(GetParam().provedor) != u"ISSCuritiba";
    // A service error comes with a second item: E160 is followed by X202, the code for a list not
    // found. This holds for Curitiba too, whose X203 belongs to a list that is present but empty.
    const Caso casos[] = {
        {"erros", {QStringLiteral("E160"), QStringLiteral("X202")}, "Prestador não encontrado"},
        {"vazia",
         {semLista ? QStringLiteral("X202") : QStringLiteral("X203")},
         semLista ? "Lista de NFSe não encontrada! (ListaNfse)" : "Não foi retornado nenhuma NFSe."},
        {"malformada", {QStringLiteral("X999")}, "Erro de Conexão: "},
        {"fault", {QStringLiteral("X999")}, "Erro de Conexão: "},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.modo);
        m_nfse.scriptAnswer(kCnpj, QString::fromUtf8(caso.modo));
        // The note lies inside the period, so the absence of notes is the work of the scripted
        // answer. It is added again on each pass under the same key.
        nota(QStringLiteral("1"), QStringLiteral("A"), QStringLiteral("2023-07-03T09:15:00"));
        auto c = componente(GetParam());
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        EXPECT_EQ(codigos(r), caso.erros);
        ASSERT_GT(r.Erros().Count(), 0);
        EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QString::fromUtf8(caso.descricao)))
            << r.Erros()[0].Descricao.toStdString();
        // The service's own fault text must come through behind the common prefix.
        if (QLatin1String(caso.modo) == u"fault") {
            EXPECT_TRUE(r.Erros()[0].Descricao.contains(QLatin1String("Falha simulada")));
        }
        EXPECT_EQ(c->NotasFiscais().Count(), 0);
        EXPECT_TRUE(arquivos(QStringLiteral("notas")).isEmpty());
    }
    // Four cases, four requests: the X999 results arise after sending, from the answer.
    EXPECT_EQ(m_nfse.requests().size(), 4);
}

TEST_P(ConsultaPorMunicipio, SemCertificadoDoClienteDaX999) {
    auto c = componente(GetParam());
    // Set on the provider the component already holds, so it has to come after componente and
    // before the query.
    c->Provider()->ConfigGeral().UseCertificateHTTP = false;
    consultar(*c);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    // The service's refusal is plain text, which the reading reports.
    ASSERT_EQ(codigos(r), QStringList{QStringLiteral("X999")});
    EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QStringLiteral("Erro de Conexão: ")));
    const QList<QJsonObject> pedidos = m_nfse.requests();
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_EQ(pedidos[0].value(QStringLiteral("status")).toInt(), 403);
    EXPECT_EQ(c->NotasFiscais().Count(), 0);
}

// The real provider of the municipality with its message changed after it was built, as a fault
// in building it would change it.
std::function<void(QString&)> g_alterar;

// Derives from a real provider and adds one step: once the provider has built its message,
// g_alterar changes it. criar receives only the owner, so the change travels in the global, which
// must be set before a query; calling an empty std::function throws.
template <typename P>
class ComMensagemAlterada : public P {
public:
    using P::P;
    static std::shared_ptr<IFiscalNFSeXProvider> criar(TFiscalDFe* dono) {
        return TFiscalNFSeXProvider::Criar<ComMensagemAlterada<P>>(dono);
    }

protected:
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& r) override {
        // The provider's own building has to come first, as it fills ArquivoEnvio.
        P::MontarConsultaNFSe(r);
        g_alterar(r.ArquivoEnvio);
    }
};

// The template is instantiated per provider, and the name picks the matching function; as in
// provedorCerto, a name not listed falls to Fortaleza.
TFiscalNFSeXProviderManager::Construtor construtorAlterado(const Municipio& m) {
    const QString nome = QLatin1String(m.provedor);
    if (nome == u"Ginfes")
        return &ComMensagemAlterada<TFiscalNFSeProviderGinfes>::criar;
    if (nome == u"ISSCuritiba")
        return &ComMensagemAlterada<TFiscalNFSeProviderISSCuritiba>::criar;
    return &ComMensagemAlterada<TFiscalNFSeProviderISSFortaleza>::criar;
}

TEST_P(ConsultaPorMunicipio, MensagemForaDoSchemaNaoEEnviada) {
    const TnfseProvedor provedor = StrToProvedor(QLatin1String(GetParam().provedor));
    // Registrar hands back the constructor it replaces. The registration is not tied to this
    // test's fixture, so the old one is put back after the loop.
    const auto original = TFiscalNFSeXProviderManager::Registrar(provedor, construtorAlterado(GetParam()));
    struct Caso {
        const char* nome;
        std::function<void(QString&)> alterar;
    };
    // Both changes leave well-formed XML, so it is the schema that must refuse it: the first
    // breaks the form of a date, the second moves elements to a namespace the schema does not
    // describe.
    const Caso casos[] = {
        {"data em outra forma",
         [](QString& m) { m.replace(QStringLiteral("2023-07-01"), QStringLiteral("01/07/2023")); }},
        {"outro namespace",
         [](QString& m) {
             // replace does nothing when the text is absent, so one function can serve the three
             // providers: Ginfes and Fortaleza messages use the first namespace, Curitiba's the
             // second.
             m.replace(QLatin1String(ns::GinfesConsulta),
                       QStringLiteral("http://www.ginfes.com.br/outro.xsd"));
             m.replace(QLatin1String(ns::IssCuritibaMensagens),
                       QStringLiteral("http://www.abrasf.org.br/nfse.xsd"));
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        g_alterar = caso.alterar;
        auto c = componente(GetParam());
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_EQ(codigos(r), QStringList{QStringLiteral("X800")});
        EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QStringLiteral("Erro de Validação: ")));
    }
    // From here on components get the real provider again, including the one made below for the
    // missing schema.
    TFiscalNFSeXProviderManager::Registrar(provedor, original);
    g_alterar = nullptr;
    EXPECT_TRUE(m_nfse.requests().isEmpty());

    // Without its schema file the query stops with the validation's own exception.
    auto c = componente(GetParam());
    // Nothing creates this folder, so no schema can be found in it. The query then ends in an
    // exception and not in an X800 item, which is kept for a message the schema did judge.
    c->Configuracoes().Arquivos().SetPathSchemas(m_dir.file(QStringLiteral("sem-schemas")) + u'/');
    try {
        consultar(*c);
        ADD_FAILURE() << "a consulta sem o arquivo de schema deveria falhar";
    } catch (const EFiscalDFeException& e) {
        EXPECT_TRUE(mensagemDe(e).startsWith(QLatin1String("Arquivo \r\n")) &&
                    mensagemDe(e).endsWith(QStringLiteral(".xsd\r\nNão encontrado")))
            << mensagemDe(e).toStdString();
    }
    EXPECT_TRUE(m_nfse.requests().isEmpty());
}

// Markup as it travels as text inside another element.
QString escapado(const QString& xml) {
    // The ampersand must go first. Later it would also hit the ampersands of the entities just
    // written, and the text would be escaped twice.
    QString s = xml;
    return s.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"));
}

class PedidoComoRecebido : public Base, public ::testing::Test {};

TEST_F(PedidoComoRecebido, EnvelopeCabecalhosEMensagemDeCadaProvedor) {
    const QString ginfesNs =
        QStringLiteral(" xmlns:ns3=\"http://www.ginfes.com.br/servico_consultar_nfse_envio_v03.xsd\""
                       " xmlns:ns4=\"http://www.ginfes.com.br/tipos_v03.xsd\"");
    const QString prestadorV03 =
        QStringLiteral("<ns3:Prestador><ns4:Cnpj>11222333000181</ns4:Cnpj>"
                       "<ns4:InscricaoMunicipal>0012&amp;345</ns4:InscricaoMunicipal>"
                       "</ns3:Prestador>");
    const QString periodoV03 =
        QStringLiteral("<ns3:PeriodoEmissao><ns3:DataInicial>2023-07-01</ns3:DataInicial>"
                       "<ns3:DataFinal>2023-07-31</ns3:DataFinal></ns3:PeriodoEmissao>");
    const QString cabecalhoV03 =
        QStringLiteral("<ns2:cabecalho versao=\"3\" xmlns:ns2=\"http://www.ginfes.com.br/"
                       "cabecalho_v03.xsd\"><versaoDados>3</versaoDados></ns2:cabecalho>");
    const QString soap11 =
        QStringLiteral("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                       "<soapenv:Header/><soapenv:Body>");
    const QString fim = QStringLiteral("</soapenv:Body></soapenv:Envelope>");
    const QString assinatura = QStringLiteral("[assinatura]");
    const QString curitibaNs = QStringLiteral(" xmlns=\"http://www.e-governeapps2.com.br/iss/nfse.xsd\"");

    struct Caso {
        const char* nome;
        Municipio municipio;
        QString inscricao;
        bool comData;     // a period of two dates, else a zero first date
        QString mensagem; // as sent, the signature shown as [assinatura]
        QString corpo;    // the Body's content, the message in it as %1
        QString tipo;     // Content-Type, with the charset the transport always names
        const char* acao; // SOAPAction, null for no such header
    };
    // Ginfes and Fortaleza are expected to send the same message; their envelopes differ.
    const QString ginfesMsg = QStringLiteral("<ns3:ConsultarNfseEnvio") + ginfesNs + u'>' + prestadorV03 +
                              periodoV03 + assinatura + QStringLiteral("</ns3:ConsultarNfseEnvio>");
    // A missing registration drops its element, and a null first date drops the whole period even
    // though a last date is passed, instead of sending empty elements.
    const Caso casos[] = {
        {"Ginfes", kRibeiraoPreto, QStringLiteral("0012&345"), true, ginfesMsg,
         QStringLiteral("<ns1:ConsultarNfseV3 xmlns:ns1=\"http://producao.ginfes.com.br\"><arg0>") +
             escapado(cabecalhoV03) + QStringLiteral("</arg0><arg1>%1</arg1></ns1:ConsultarNfseV3>"),
         QStringLiteral("text/xml; charset=utf-8"), ""},
        {"Ginfes sem inscrição e sem data", kSorocaba, QString(), false,
         QStringLiteral("<ns3:ConsultarNfseEnvio") + ginfesNs +
             QStringLiteral("><ns3:Prestador><ns4:Cnpj>11222333000181</ns4:Cnpj>"
                            "</ns3:Prestador>") +
             assinatura + QStringLiteral("</ns3:ConsultarNfseEnvio>"),
         QStringLiteral("<ns1:ConsultarNfseV3 xmlns:ns1=\"http://producao.ginfes.com.br\"><arg0>") +
             escapado(cabecalhoV03) + QStringLiteral("</arg0><arg1>%1</arg1></ns1:ConsultarNfseV3>"),
         QStringLiteral("text/xml; charset=utf-8"), ""},
        {"ISSFortaleza", kFortaleza, QStringLiteral("0012&345"), true, ginfesMsg,
         QStringLiteral("<ns1:ConsultarNfseV3 xmlns:ns1=\"http://iss.sefin.fortaleza.ce.gov.br/grpfor-iss/"
                        "ServiceGinfesImplService\"><Cabecalho>") +
             escapado(cabecalhoV03) +
             QStringLiteral("</Cabecalho><ConsultarNfseEnvio>%1</ConsultarNfseEnvio></ns1:ConsultarNfseV3>"),
         QStringLiteral("text/xml; charset=utf-8"), ""},
        {"ISSCuritiba", kCuritiba, QStringLiteral("0012&345"), true,
         QStringLiteral("<ConsultarNfseEnvio") + curitibaNs +
             QStringLiteral("><Prestador><Cnpj>11222333000181</Cnpj>"
                            "<InscricaoMunicipal>0012&amp;345</InscricaoMunicipal>"
                            "</Prestador><PeriodoEmissao><DataInicial>2023-07-01"
                            "</DataInicial><DataFinal>2023-07-31</DataFinal>"
                            "</PeriodoEmissao></ConsultarNfseEnvio>"),
         QStringLiteral("<ConsultarNfse xmlns=\"http://www.e-governeapps2.com.br/\">%1</ConsultarNfse>"),
         QStringLiteral(
             "application/soap+xml;action=\"http://www.e-governeapps2.com.br/ConsultarNfse\"; charset=utf-8"),
         nullptr},
        {"ISSCuritiba sem inscrição e sem data", kCuritiba, QString(), false,
         QStringLiteral("<ConsultarNfseEnvio") + curitibaNs +
             QStringLiteral("><Prestador><Cnpj>11222333000181</Cnpj></Prestador></ConsultarNfseEnvio>"),
         QStringLiteral("<ConsultarNfse xmlns=\"http://www.e-governeapps2.com.br/\">%1</ConsultarNfse>"),
         QStringLiteral(
             "application/soap+xml;action=\"http://www.e-governeapps2.com.br/ConsultarNfse\"; charset=utf-8"),
         nullptr},
    };
    // The dot does not match line breaks here, so the count of 1 below also requires a signature
    // without them. A marker takes its place because the signature is not compared with a fixed
    // text.
    static const QRegularExpression signature(
        QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">.*</Signature>"));
    int enviados = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto c = componente(caso.municipio);
        c->Configuracoes().Geral().Emitente.InscMun = caso.inscricao;
        consultar(*c, caso.comData ? kInicio : QDateTime(), kFim);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        // The stand-in accepted the request and had no note to give.
        ASSERT_EQ(codigos(r), QStringList{QStringLiteral("X203")}) << r.Erros()[0].Descricao.toStdString();

        QString mensagem = r.ArquivoEnvio;
        EXPECT_EQ(mensagem.count(signature), caso.municipio.assina ? 1 : 0);
        mensagem.replace(signature, assinatura);
        EXPECT_EQ(mensagem.toStdString(), caso.mensagem.toStdString());

        const QList<QJsonObject> pedidos = m_nfse.requests();
        // One more request per case; the last is the one from this pass.
        ASSERT_EQ(pedidos.size(), ++enviados);
        const QJsonObject& pedido = pedidos.last();
        EXPECT_EQ(pedido.value(QStringLiteral("status")).toInt(), 200);
        const QJsonObject cabecalhos = pedido.value(QStringLiteral("headers")).toObject();
        EXPECT_EQ(cabecalhos.value(QStringLiteral("Content-Type")).toString().toStdString(),
                  caso.tipo.toStdString());
        // An empty SOAPAction does not survive the stand-in's server library: absent or empty alike.
        if (caso.acao) {
            EXPECT_EQ(cabecalhos.value(QStringLiteral("SOAPAction")).toString().remove(u'"'),
                      QLatin1String(caso.acao));
        } else {
            // In SOAP 1.2 the action travels in Content-Type, so a separate header must not
            // appear.
            EXPECT_FALSE(cabecalhos.contains(QStringLiteral("SOAPAction")));
        }
        // The envelope namespace goes with the media type: application/soap+xml is SOAP 1.2,
        // text/xml is 1.1.
        const QString envelope =
            caso.tipo.startsWith(QLatin1String("application/soap+xml"))
                ? QStringLiteral(
                      "<soapenv:Envelope xmlns:soapenv=\"http://www.w3.org/2003/05/soap-envelope\">"
                      "<soapenv:Header/><soapenv:Body>")
                : soap11;
        // The V3 of ConsultarNfseV3 marks the operations that take the message as text; Curitiba
        // nests it as elements.
        const bool escapa = caso.corpo.contains(QLatin1String("V3"));
        // Uses the message with its real signature, not the copy with the marker, so the signature
        // is also compared as sent.
        EXPECT_EQ(pedido.value(QStringLiteral("body")).toString().toStdString(),
                  (envelope + caso.corpo.arg(escapa ? escapado(r.ArquivoEnvio) : r.ArquivoEnvio) + fim)
                      .toStdString());
    }
}

// Whether xmlsec1, a verifier that shares none of our code, accepts the signature of the message,
// trusting only the test authority.
bool verificaComXmlsec(const QString& xml, QString& erro) {
    const QString xmlsec = QStandardPaths::findExecutable(QStringLiteral("xmlsec1"));
    // A missing program is reported as a failure, not skipped.
    if (xmlsec.isEmpty()) {
        erro = QStringLiteral("xmlsec1 is installed by scripts/install-deps.sh");
        return false;
    }
    TempDir dir;
    const QString ca = dir.write(QStringLiteral("ca.pem"), fabrica().caPem());
    const QString file = dir.write(QStringLiteral("assinado.xml"), xml.toUtf8());
    QProcess p;
    p.start(xmlsec, {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), ca, file});
    // False after 30 seconds, and also when the program could not start.
    if (!p.waitForFinished(30000)) {
        erro = QStringLiteral("xmlsec1 did not finish");
        return false;
    }
    erro = QString::fromLocal8Bit(p.readAllStandardError());
    // A crash has no meaningful exit code, hence both conditions.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST_F(PedidoComoRecebido, AssinaturaConfereNoXmlsec) {
    // These two providers sign; Curitiba's message has no signature to verify.
    for (const Municipio& m : {kRibeiraoPreto, kFortaleza}) {
        SCOPED_TRACE(m.provedor);
        auto c = componente(m);
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_TRUE(r.ArquivoEnvio.contains(QLatin1String("<SignatureValue>")));
        QString erro;
        EXPECT_TRUE(verificaComXmlsec(r.ArquivoEnvio, erro)) << erro.toStdString();
        // One changed value and the signature no longer holds.
        QString alterada = r.ArquivoEnvio;
        // Moves the last day of the period from 31 to 30. The false below counts together with the
        // true above, as a missing xmlsec1 also gives false.
        alterada.replace(QStringLiteral("2023-07-31"), QStringLiteral("2023-07-30"));
        EXPECT_FALSE(verificaComXmlsec(alterada, erro));
    }
}

class Homologacao : public Base, public ::testing::Test {
protected:
    // A municipality table in which production and homologation reach different paths; Ginfes
    // municipalities take their addresses from the provider's section.
    QString tabela(const Municipio& m, bool comHomologacao) {
        // The path tells the environments apart: for kRibeiraoPreto, /ginfes/1 is production and
        // /ginfes/3543402 homologation.
        const QByteArray pro = m_nfse.url(u'/' + QLatin1String(m.dialeto) + QStringLiteral("/1")).toUtf8();
        const QByteArray hom =
            m_nfse.url(u'/' + QLatin1String(m.dialeto) + u'/' + QString::number(m.codigo)).toUtf8();
        const QByteArray enderecos =
            "ProRecepcionar=" + pro + '\n' + (comHomologacao ? "HomRecepcionar=" + hom + '\n' : QByteArray());
        QByteArray ini =
            '[' + QByteArray::number(m.codigo) + "]\nNome=Teste\nUF=SP\nProvedor=" + m.provedor + '\n';
        if (QLatin1String(m.provedor) == u"Ginfes")
            ini += "ProLinkURL=https://municipio.test/link\n\n[Ginfes]\n" + enderecos;
        else
            ini += enderecos;
        return m_dir.write(QStringLiteral("tabela.ini"), ini);
    }
};

TEST_F(Homologacao, EnderecoENamespaceDaHomologacao) {
    struct Caso {
        Municipio municipio;
        const char* servico; // the namespace of the operation element, null when the provider has none
    };
    const Caso casos[] = {
        {kRibeiraoPreto, "xmlns:ns1=\"http://homologacao.ginfes.com.br\""},
        {kCuritiba, nullptr},
        {kFortaleza,
         "xmlns:ns1=\"http://isshomo.sefin.fortaleza.ce.gov.br/grpfor-iss/ServiceGinfesImplService\""},
    };
    int enviados = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.municipio.provedor);
        // Added on each pass under the same key, 9, yet one note is expected each time, so the
        // additions must not pile up.
        nota(QStringLiteral("9"), QString(), QStringLiteral("2023-07-05T08:00:00"));
        auto c = componente(caso.municipio, tabela(caso.municipio, true));
        c->Configuracoes().WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
        // componente chose the municipality while Ambiente was production; it is set again now
        // that the environment is homologation.
        c->Configuracoes().Geral().SetCodigoMunicipio(caso.municipio.codigo);
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_EQ(r.Erros().Count(), 0) << r.Erros()[0].Descricao.toStdString();
        ASSERT_EQ(c->NotasFiscais().Count(), 1);
        const QList<QJsonObject> pedidos = m_nfse.requests();
        ASSERT_EQ(pedidos.size(), ++enviados);
        EXPECT_EQ(pedidos.last().value(QStringLiteral("path")).toString(),
                  u'/' + QLatin1String(caso.municipio.dialeto) + u'/' +
                      QString::number(caso.municipio.codigo));
        // Curitiba has no namespace to compare here, so its path alone shows the environment.
        if (caso.servico) {
            EXPECT_TRUE(pedidos.last()
                            .value(QStringLiteral("body"))
                            .toString()
                            .contains(QLatin1String(caso.servico)));
        }
    }
}

TEST_F(Homologacao, SemEnderecoDaHomologacaoNadaEEnviado) {
    for (const Municipio& m : {kRibeiraoPreto, kCuritiba, kFortaleza}) {
        SCOPED_TRACE(m.provedor);
        // Without HomRecepcionar the production address is still in the table; falling back to it
        // would send homologation queries to production.
        auto c = componente(m, tabela(m, false));
        c->Configuracoes().WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
        c->Configuracoes().Geral().SetCodigoMunicipio(m.codigo);
        consultar(*c);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_EQ(r.Erros().Count(), 1);
        EXPECT_EQ(r.Erros()[0].Codigo, QStringLiteral("X999"));
        EXPECT_EQ(r.Erros()[0].Descricao,
                  QStringLiteral("Erro de Conexão: Não informado a URL de Homologação, "
                                 "favor entrar em contato com a Prefeitura ou Provedor."));
    }
    // One look after the loop covers the three providers, since requests add up.
    EXPECT_TRUE(m_nfse.requests().isEmpty());
}

} // namespace
