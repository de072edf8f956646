/*
 * Builds a provider through a test owner and checks what the provider base offers on its own, from
 * its defaults to reading a note. The owner holds the configuration and a factory, and choosing a
 * municipality code is the step that leaves a provider in its Provider member, so the settings a
 * test needs at creation are made before that step. Later changes go either through the provider's
 * own configuration objects or through the owner, and the tests check which of the two a result
 * follows. Tables of cases carry the input and the exact text or value expected.
 */
#include "DonoNFSeTeste.h"

#include "FiscalDFeException.h"

#include <gtest/gtest.h>

namespace {

using namespace nfse;

// The macro has to expand to a string literal, because it is joined to the file name at compile
// time.
const QString tabelaTeste = QStringLiteral(TARVELIN_NFSE_DATA "/FiscalNFSeXServicos.ini");

// Returns an owner whose provider already exists, so callers dereference Provider at once. P picks
// the provider class to build, whatever the municipality code says about the provider's name.
template <typename P = ProvedorTeste>
std::unique_ptr<DonoNFSeTeste> donoEm(int codigo, TpcnTipoAmbiente ambiente = TpcnTipoAmbiente::taProducao) {
    auto dono = std::make_unique<DonoNFSeTeste>(tabelaTeste);
    dono->Conf().WebServices().Ambiente = ambiente;
    dono->Conf().Arquivos().SetPathSchemas(QStringLiteral("/schemas/"));
    // The lambda captures nothing and receives the owner as an argument, so it stays valid after
    // this function returns and the unique_ptr is moved out.
    dono->fabrica = [](DonoNFSeTeste& d) { return TFiscalNFSeXProvider::Criar<P>(&d); };
    // Kept last: this call leads to the factory being run, and the provider takes its environment
    // from the configuration as it stands then.
    dono->Conf().Geral().SetCodigoMunicipio(codigo);
    return dono;
}

// The constructor must throw when it gets no owner. ADD_FAILURE is reached only if it returns, and
// the message is compared whole, accents included.
TEST(TFiscalNFSeXProvider, SemDonoNaoHaProvedor) {
    try {
        ProvedorTeste p(nullptr);
        ADD_FAILURE();
    } catch (const EFiscalDFeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Componente FiscalNFSeX não informado"));
    }
}

TEST(TFiscalNFSeXProvider, PadroesDaConstrucaoEmDuasFases) {
    // Homologation differs from the helper's default of production, so the environment check below
    // can't pass on a default alone.
    auto dono = donoEm(1301852, TpcnTipoAmbiente::taHomologacao);
    TFiscalNFSeXProvider& p = *dono->Provider;
    const TConfigGeral& g = p.ConfigGeral();
    EXPECT_TRUE(g.UseCertificateHTTP);
    EXPECT_FALSE(g.UseAuthorizationHeader);
    EXPECT_EQ(g.NumMaxRpsGerar, 1);
    EXPECT_EQ(g.NumMaxRpsEnviar, 50);
    EXPECT_EQ(g.ModoEnvio, TmodoEnvio::meAutomatico);
    EXPECT_EQ(g.Identificador, QStringLiteral("Id"));
    EXPECT_EQ(g.QuebradeLinha, QStringLiteral(";"));
    EXPECT_TRUE(g.ConsultaLote && g.ConsultaNFSe);
    EXPECT_FALSE(g.ConsultaSitLote || g.ConsultaPorFaixa || g.DetalharServico || g.TabServicosExt);
    // Only the number 1301852 was given, so provider, version and city name are looked up from it.
    // The code comes back as text.
    EXPECT_EQ(g.Provedor, TnfseProvedor::proBetha);
    EXPECT_EQ(g.Versao, TVersaoNFSe::ve202);
    EXPECT_EQ(g.xMunicipio, QStringLiteral("Iranduba"));
    EXPECT_EQ(g.CodIBGE, QStringLiteral("1301852"));
    EXPECT_EQ(g.Ambiente, TFiscalTipoAmbiente::taHomologacao);
    EXPECT_EQ(g.Layout, TLayout::loABRASF);

    TConfigMsgDados& m = p.ConfigMsgDados();
    EXPECT_EQ(m.XmlRps.InfElemento, QStringLiteral("InfRps"));
    EXPECT_EQ(m.ConsultarNFSe.DocElemento, QStringLiteral("ConsultarNfseEnvio"));
    EXPECT_TRUE(m.ConsultarNFSe.InfElemento.isEmpty());
    EXPECT_EQ(m.CancelarNFSe.InfElemento, QStringLiteral("InfPedidoCancelamento"));
    EXPECT_EQ(m.SubstituirNFSe.DocElemento, QStringLiteral("SubstituirNfseEnvio"));
    EXPECT_TRUE(m.GerarToken.DocElemento.isEmpty());
    // Elementos hands out pointers to the message elements themselves. None has a namespace until
    // DefinirNameSpace is called.
    for (TDocElement* e : m.Elementos())
        EXPECT_TRUE(e->xmlns.isEmpty());

    const TConfigAssinar& a = p.ConfigAssinar();
    EXPECT_FALSE(a.ConsultarNFSe || a.Rps || a.ConsultarParam || a.AssinaturaAdicional);
    EXPECT_TRUE(a.IncluirURI);
    // One file name serves every schema until a provider changes it, and validation is on by
    // default.
    for (QString* n : p.ConfigSchemas().Nomes())
        EXPECT_EQ(*n, QStringLiteral("nfse.xsd"));
    EXPECT_TRUE(p.ConfigSchemas().Validar);

    // The own-layout base marks its providers, and what a provider sets after it is kept.
    auto proprio = donoEm<ProvedorProprioTeste>(9999901);
    EXPECT_EQ(proprio->Provider->ConfigGeral().Layout, TLayout::loProprio);
    EXPECT_FALSE(proprio->Provider->ConfigSchemas().Validar);
}

// The folder is the base path, the provider name and the version with two decimals, closed by a
// slash. For 1301852 that is /schemas/, Betha/ and 2.02/. The last row shows the national layout
// taking the place of the municipality's provider in the path.
TEST(TFiscalNFSeXProvider, GetSchemaPath) {
    struct Caso {
        int codigo;
        TLayoutNFSe layout;
        const char* esperado;
    };
    const Caso casos[] = {
        {1200203, TLayoutNFSe::lnfsProvedor, "/schemas/Betha/1.00/"},
        {1301852, TLayoutNFSe::lnfsProvedor, "/schemas/Betha/2.02/"},
        {9999901, TLayoutNFSe::lnfsProvedor, "/schemas/SigISS/1.03/"},
        {1500000, TLayoutNFSe::lnfsProvedor, "/schemas/Ginfes/1.00/"},
        {3106200, TLayoutNFSe::lnfsPadraoNacionalv1, "/schemas/PadraoNacional/1.00/"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.codigo);
        auto dono = std::make_unique<DonoNFSeTeste>(tabelaTeste);
        // Given without the final slash, unlike in donoEm, so these rows also check that the
        // separator is added.
        dono->Conf().Arquivos().SetPathSchemas(QStringLiteral("/schemas"));
        // Set before the municipality code so that it is in place when the provider is resolved.
        // This is why the loop builds its own owner instead of calling donoEm.
        dono->Conf().Geral().LayoutNFSe = c.layout;
        dono->fabrica = [](DonoNFSeTeste& d) { return TFiscalNFSeXProvider::Criar<ProvedorTeste>(&d); };
        dono->Conf().Geral().SetCodigoMunicipio(c.codigo);
        EXPECT_EQ(dono->Provider->GetSchemaPath(), QString::fromUtf8(c.esperado));
    }
}

TEST(TFiscalNFSeXProvider, ElementosDaMensagem) {
    auto dono = donoEm(1200203);
    TFiscalNFSeXProvider& p = *dono->Provider;
    struct CasoDoc {
        const char* doc;
        const char* prefixo;
        const char* esperado;
    };
    // Punctuation is dropped before the digits are counted. Fourteen digits give Cnpj, while
    // eleven and also thirteen give Cpf, so the length isn't validated here. With no digits left,
    // as in "abc", no element is written at all.
    const CasoDoc docs[] = {
        {"11.222.333/0001-81", "", "<Cnpj>11222333000181</Cnpj>"},
        {"123.456.789-09", "tc:", "<tc:Cpf>12345678909</tc:Cpf>"},
        {"1234567890123", "", "<Cpf>1234567890123</Cpf>"},
        {"", "", ""},
        {"abc", "", ""},
    };
    for (const CasoDoc& c : docs) {
        SCOPED_TRACE(c.doc);
        EXPECT_EQ(p.GerarTagCpfCnpj(QString::fromUtf8(c.doc), QString::fromUtf8(c.prefixo)),
                  QString::fromUtf8(c.esperado));
    }
    // An empty registration yields no element, not an empty one. The prefix goes on both the
    // opening and the closing tag, and the content is escaped for XML.
    EXPECT_EQ(p.GerarTagInscMunicipal(QString(), QStringLiteral("tc:")), QString());
    EXPECT_EQ(p.GerarTagInscMunicipal(QStringLiteral("12<3&"), QStringLiteral("tc:")),
              QStringLiteral("<tc:InscricaoMunicipal>12&lt;3&amp;</tc:InscricaoMunicipal>"));

    struct CasoCab {
        const char* versaoAtrib;
        const char* versaoDados;
        const char* ns;
        const char* esperado;
    };
    // The rows with an empty ns rely on this default. A namespace passed to GerarCabecalhoPadrao
    // takes precedence over it, as "urn:x" does.
    p.DefinirNameSpace(QStringLiteral("urn:rps"));
    // Empty versions still produce the attribute and the element. The last row puts a quote in the
    // attribute and angle brackets in the text, and each must come out escaped.
    const CasoCab cabs[] = {
        {"", "", "", "<cabecalho versao=\"\" xmlns=\"urn:rps\"><versaoDados></versaoDados></cabecalho>"},
        {"1.00", "1.00", "urn:x",
         "<cabecalho versao=\"1.00\" xmlns=\"urn:x\"><versaoDados>1.00</versaoDados></cabecalho>"},
        {"2\"", "<2>", "",
         "<cabecalho versao=\"2&quot;\" xmlns=\"urn:rps\"><versaoDados>&lt;2&gt;</versaoDados></cabecalho>"},
    };
    for (const CasoCab& c : cabs) {
        SCOPED_TRACE(c.esperado);
        // The provider is shared by the rows, so both versions are written for each one and
        // nothing carries over from the row before.
        p.ConfigWebServices().VersaoAtrib = QString::fromUtf8(c.versaoAtrib);
        p.ConfigWebServices().VersaoDados = QString::fromUtf8(c.versaoDados);
        EXPECT_EQ(p.GerarCabecalhoPadrao(QString::fromUtf8(c.ns)), QString::fromUtf8(c.esperado));
    }
    // Passing "urn:x" for one header did not replace the stored default.
    EXPECT_EQ(p.DefaultNameSpaceURI(), QStringLiteral("urn:rps"));
    p.DefinirNomesSchemas(QStringLiteral("outro.xsd"));
    EXPECT_EQ(p.ConfigSchemas().ConsultarNFSe, QStringLiteral("outro.xsd"));
}

TEST(TFiscalNFSeXProvider, ObterUrlServicoSegueOAmbienteAtual) {
    auto dono = donoEm(1200203);
    TFiscalNFSeXProvider& p = *dono->Provider;
    EXPECT_EQ(p.ObterUrlServico(TMetodo::tmConsultarNFSe),
              QStringLiteral("https://betha.test/pro/consultar"));
    // A method without a single service of its own gives an empty address, not an exception.
    EXPECT_EQ(p.ObterUrlServico(TMetodo::tmTodos), QString());
    // Changed on the owner after the provider was created. The address lookup reads the owner's
    // current setting on each call, while the copy in ConfigGeral stays as it was.
    dono->Conf().WebServices().Ambiente = TpcnTipoAmbiente::taHomologacao;
    // Homologation has its own empty address: production's is not used.
    EXPECT_EQ(p.ObterUrlServico(TMetodo::tmConsultarNFSe), QString());
    EXPECT_EQ(p.ObterUrlServico(TMetodo::tmRecepcionar),
              QStringLiteral("https://betha.test/hom/recepcionar"));
    EXPECT_EQ(p.ConfigGeral().Ambiente, TFiscalTipoAmbiente::taProducao); // fixed at creation
}

TEST(TFiscalNFSeXProvider, DefinirNameSpaceDoMetodoEntregaONamespaceDeValidacao) {
    auto dono = donoEm(1200203);
    TFiscalNFSeXProvider& p = *dono->Provider;
    // The general namespace is written first and the range query's own one after it, so the
    // specific value is the last to be set.
    p.DefinirNameSpace(QStringLiteral("urn:todos"));
    p.ConfigMsgDados().ConsultarNFSePorFaixa.xmlns = QStringLiteral("urn:faixa");
    p.DefinirNameSpaceDoMetodo(TMetodo::tmConsultarNFSePorFaixa);
    EXPECT_EQ(dono->SSL().NameSpaceURI, QStringLiteral("urn:faixa"));
    // A second call replaces the namespace left in the owner's SSL object, so it must be made
    // again whenever the method changes.
    p.DefinirNameSpaceDoMetodo(TMetodo::tmConsultarNFSe);
    EXPECT_EQ(dono->SSL().NameSpaceURI, QStringLiteral("urn:todos"));
}

TEST(TFiscalNFSeXProvider, AssinarConsultaNFSeMsg) {
    auto dono = donoEm(1200203);
    TFiscalNFSeXProvider& p = *dono->Provider;
    // A reference to the provider's own response object, used for both calls below; errors
    // therefore add up in the same list.
    TNFSeConsultaNFSeResponse& r = p.ConsultaNFSeResponse();
    const QString msg = QStringLiteral("<ConsultarNfseEnvio><Prestador/></ConsultarNfseEnvio>");

    r.ArquivoEnvio = msg;
    // Signing this query is off by default, so the message passes through unchanged and no error
    // is recorded.
    p.AssinarConsultaNFSeMsg(r);
    EXPECT_EQ(r.ArquivoEnvio, msg);
    EXPECT_EQ(r.Erros().Count(), 0);

    // No certificate configured: the signer raises, and the error becomes an item, not an exception.
    p.ConfigAssinar().ConsultarNFSe = true;
    p.AssinarConsultaNFSeMsg(r);
    // Must stop the test on failure, because the next lines index the first item.
    ASSERT_EQ(r.Erros().Count(), 1);
    EXPECT_EQ(r.Erros()[0].Codigo, QStringLiteral("X801"));
    EXPECT_TRUE(r.Erros()[0].Descricao.startsWith(QStringLiteral("Erro ao Assinar: ")));
    // The prefix is 17 characters long, so a longer text proves that the signer's reason follows
    // it.
    EXPECT_GT(r.Erros()[0].Descricao.size(), 17);
    // A failed signature leaves the unsigned message in place, so the error list is what tells the
    // caller that signing failed.
    EXPECT_EQ(r.ArquivoEnvio, msg);
}

TEST(TFiscalNFSeXProvider, ConversoesDeCodigos) {
    auto dono = donoEm(1200203);
    IFiscalNFSeXProvider& p = *dono->Provider;
    struct Caso {
        // A plain function pointer, which lambdas without captures convert to. Results are widened
        // to int so that conversions to different enums fit in one table.
        int (*conv)(IFiscalNFSeXProvider&, bool&, const QString&);
        const char* texto;
        int esperado;
        bool ok;
    };
#define CONV(f)                                                                                              \
    [](IFiscalNFSeXProvider& q, bool& ok, const QString& s) { return static_cast<int>(q.f(ok, s)); }
    // Unknown text still yields a value, and it varies by conversion: "S" gives snSim and "4"
    // gives stRetencao, both with ok false. Callers must test ok before using the result. Empty
    // text is accepted by several conversions, and "t" shows that lower case is accepted for the
    // taxation code.
    const Caso casos[] = {
        {CONV(StrToSimNao), "1", int(TnfseSimNao::snSim), true},
        {CONV(StrToSimNao), "2", int(TnfseSimNao::snNao), true},
        {CONV(StrToSimNao), "", int(TnfseSimNao::snNao), true},
        {CONV(StrToSimNao), "S", int(TnfseSimNao::snSim), false},
        {CONV(StrToRegimeEspecialTributacao), "6",
         int(TnfseRegimeEspecialTributacao::retMicroempresarioEmpresaPP), true},
        {CONV(StrToRegimeEspecialTributacao), "14", int(TnfseRegimeEspecialTributacao::retOutros), true},
        {CONV(StrToRegimeEspecialTributacao), "15", int(TnfseRegimeEspecialTributacao::retNenhum), false},
        {CONV(StrToRegimeEspecialTributacao), "", int(TnfseRegimeEspecialTributacao::retNenhum), true},
        {CONV(StrToSituacaoTributaria), "", int(TnfseSituacaoTributaria::stNenhum), true},
        {CONV(StrToSituacaoTributaria), "4", int(TnfseSituacaoTributaria::stRetencao), false},
        {CONV(StrToResponsavelRetencao), "", int(TnfseResponsavelRetencao::rtNenhum), true},
        {CONV(StrToResponsavelRetencao), "3", int(TnfseResponsavelRetencao::rtTomador), false},
        {CONV(StrToExigibilidadeISS), "0", int(TnfseExigibilidadeISS::exiExigivel), false},
        {CONV(StrToExigibilidadeISS), "8", int(TnfseExigibilidadeISS::exiISSFixo), true},
        {CONV(StrToTipoRPS), "0", int(TTipoRPS::trNone), true},
        {CONV(StrToTipoRPS), "4", int(TTipoRPS::trRPS), false},
        {CONV(StrToTributacao), "t", int(TTributacao::ttTributavel), true},
        {CONV(StrToTributacao), "X", int(TTributacao::ttIsentaISS), false},
    };
#undef CONV
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        // Starts as the opposite of what is expected, so a conversion that never writes the flag
        // fails the test.
        bool ok = !c.ok;
        EXPECT_EQ(c.conv(p, ok, QString::fromUtf8(c.texto)), c.esperado);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST(TFiscalNFSeXProvider, LerXMLPeloLeitorDoProvedor) {
    // Both environments are run because the test reader records in the note which one it was
    // given.
    for (const auto ambiente : {TpcnTipoAmbiente::taProducao, TpcnTipoAmbiente::taHomologacao}) {
        auto dono = donoEm(1200203, ambiente);
        TNFSe nota;
        // This and the text below start with values the reader would not produce, which proves
        // that both outputs are written.
        TtpXML tipo = TtpXML::txmlEspelho;
        QString tratado = QStringLiteral("antes");
        EXPECT_TRUE(dono->Provider->LerXML(QStringLiteral("  <Nfse/> "), nota, tipo, tratado));
        EXPECT_EQ(tipo, TtpXML::txmlNFSe);
        // The treated text has lost the spaces around the element.
        EXPECT_EQ(tratado, QStringLiteral("<Nfse/>"));
        EXPECT_EQ(nota.Numero, QStringLiteral("lido"));
        EXPECT_EQ(nota.OutrasInformacoes, ambiente == TpcnTipoAmbiente::taProducao
                                              ? QStringLiteral("producao")
                                              : QStringLiteral("homologacao"));

        // A reader's failure reaches the caller and leaves the outputs as they were.
        tipo = TtpXML::txmlEspelho;
        tratado = QStringLiteral("antes");
        EXPECT_THROW(dono->Provider->LerXML(QString(), nota, tipo, tratado), Exception);
        EXPECT_EQ(tipo, TtpXML::txmlEspelho);
        EXPECT_EQ(tratado, QStringLiteral("antes"));
    }
}

} // namespace
