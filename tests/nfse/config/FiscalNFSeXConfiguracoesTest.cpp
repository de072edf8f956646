/*
 * Checks how setting a municipality code configures the component. The code is looked up in a
 * service table, which gives name, state, provider name and version; the owner's factory then
 * builds a provider, and that provider takes its addresses and parameters from the same table. The
 * tests read the results from both sides: the general settings, and the configuration held by the
 * provider. They run on a small table of their own, except the last one, which reads the built-in
 * table. The factory has to be in place before a code is set, because the provider is built during
 * that call.
 */
#include "DonoNFSeTeste.h"

#include "FiscalDFeException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace nfse;

// The macro has to expand to a string literal, since it is joined to the file name at compile
// time.
const QString tabelaTeste = QStringLiteral(TARVELIN_NFSE_DATA "/FiscalNFSeXServicos.ini");

// Gives an owner whose factory builds a ProvedorTeste. Each call returns a new owner, so the
// selection counter starts at zero and no provider carries over from one case to the next.
std::unique_ptr<DonoNFSeTeste> donoComProvedor() {
    auto dono = std::make_unique<DonoNFSeTeste>(tabelaTeste);
    dono->fabrica = [](DonoNFSeTeste& d) { return TFiscalNFSeXProvider::Criar<ProvedorTeste>(&d); };
    return dono;
}

// Runs each code on a fresh owner and compares the settings after success and after failure alike.
// A null erro means the call must succeed; otherwise it is the exact message expected. Name,
// state, provider name and version are compared after an exception too, so SetCodigoMunicipio must
// fill them before it throws.
TEST(TGeralConfNFSe, LerParamsMunicipio) {
    struct Caso {
        int codigo;
        const char* nome;
        const char* uf;
        const char* xProvedor;
        TnfseProvedor provedor;
        TVersaoNFSe versao;
        const char* erro;
    };
    using P = TnfseProvedor;
    using V = TVersaoNFSe;
    // The provider name keeps the spelling of the table while the enum is found regardless of
    // case: "ginfes" stays "ginfes" and gives proGinfes. An unknown provider name, "Betta", gives
    // the same message as a code that is absent, 1234567, but leaves the name and state that were
    // read; the absent code leaves them empty.
    const Caso casos[] = {
        {1200203, "Cruzeiro do Sul", "AC", "Betha", P::proBetha, V::ve100, nullptr},
        {1301852, "Iranduba", "AM", "Betha", P::proBetha, V::ve202, nullptr},
        {3106200, "Belo Horizonte", "MG", "BHISS", P::proBHISS, V::ve100, nullptr},
        {9999901, "Município Teste Ação", "SP", "SigIss", P::proSigISS, V::ve103, nullptr},
        {1500000, "Versão Estranha", "PA", "ginfes", P::proGinfes, V::ve100, nullptr},
        {1100015, "Alta Floresta D Oeste", "RO", "", P::proNenhum, V::ve100,
         "CodIBGE/Município: [1100015/Alta Floresta D Oeste] não está associado a nenhum Provedor."},
        {2900000, "Provedor Errado", "BA", "Betta", P::proNenhum, V::ve100,
         "Código do Município [2900000] não Encontrado."},
        {1234567, "", "", "", P::proNenhum, V::ve100, "Código do Município [1234567] não Encontrado."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.codigo);
        auto dono = donoComProvedor();
        TGeralConfNFSe& g = dono->Conf().Geral();
        if (c.erro) {
            try {
                g.SetCodigoMunicipio(c.codigo);
                // Reached only when the call did not throw, which would otherwise pass unnoticed.
                ADD_FAILURE() << "sem erro";
            } catch (const EFiscalDFeException& e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(c.erro));
            }
            // A failed lookup must end before the factory is asked for a provider.
            EXPECT_EQ(dono->selecoes, 0);
        } else {
            g.SetCodigoMunicipio(c.codigo);
            EXPECT_EQ(dono->selecoes, 1);
            // Fatal on purpose: the next lines dereference the provider. A failure here ends the
            // whole test, not just this case.
            ASSERT_TRUE(dono->Provider);
            EXPECT_EQ(dono->Provider->ConfigGeral().Provedor, c.provedor);
            EXPECT_EQ(dono->Provider->ConfigGeral().CodIBGE, QString::number(c.codigo));
        }
        EXPECT_EQ(g.CodigoMunicipio(), c.codigo);
        EXPECT_EQ(g.xMunicipio(), QString::fromUtf8(c.nome));
        EXPECT_EQ(g.xUF(), QString::fromUtf8(c.uf));
        EXPECT_EQ(g.xProvedor(), QString::fromUtf8(c.xProvedor));
        EXPECT_EQ(g.Versao, c.versao);
        // With no provider in the table, Provedor keeps whatever it held before, so this row says
        // nothing about it; SelecaoDoProvedor checks that rule with a known earlier value.
        if (!c.erro || c.codigo != 1100015) {
            EXPECT_EQ(g.Provedor, c.provedor);
        }
    }
}

// Follows one owner through several selections, so the order of the calls matters: each step
// relies on the provider left by the step before.
TEST(TGeralConfNFSe, SelecaoDoProvedor) {
    auto dono = donoComProvedor();
    TGeralConfNFSe& g = dono->Conf().Geral();
    // Zero stands for no municipality: the call returns without an exception and without asking
    // for a provider.
    g.SetCodigoMunicipio(0);
    EXPECT_EQ(dono->selecoes, 0);
    EXPECT_TRUE(dono->Conf().WebServices().Params.isEmpty()); // no table access for 0

    g.SetCodigoMunicipio(1200203);
    const auto primeiro = dono->Provider;
    g.SetCodigoMunicipio(1200203);
    // Setting the same code again is not a no-op. The provider is rebuilt, so a reference into the
    // old one must not be kept across the call.
    EXPECT_EQ(dono->selecoes, 2);
    EXPECT_NE(dono->Provider, primeiro);

    // After a failed lookup the provider held stays, and so does the last good provider value.
    const auto atual = dono->Provider;
    EXPECT_THROW(g.SetCodigoMunicipio(1100015), EFiscalDFeException);
    EXPECT_EQ(dono->Provider, atual);
    EXPECT_EQ(g.Provedor, TnfseProvedor::proBetha);

    // The national standard layout serves a municipality without a provider of its own.
    g.LayoutNFSe = TLayoutNFSe::lnfsPadraoNacionalv1;
    // The layout has to be set before the code, because the provider is chosen inside this call.
    // The same code threw a few lines above; now the national layout stands in for the missing
    // provider and also replaces the provider name.
    g.SetCodigoMunicipio(1100015);
    EXPECT_EQ(g.Provedor, TnfseProvedor::proPadraoNacional);
    EXPECT_EQ(g.xProvedor(), QStringLiteral("PadraoNacional"));
    EXPECT_EQ(dono->Provider->ConfigWebServices().Producao.ConsultarNFSe,
              QStringLiteral("https://nacional.test/pro"));
}

// The layout is loABRASF until a provider is there, then the provider's own. It is kept as a value
// in the settings, so it outlives the provider it came from.
TEST(TGeralConfNFSe, LayoutVemDoProvedorEFicaQuandoNaoHaProvedor) {
    auto dono = std::make_unique<DonoNFSeTeste>(tabelaTeste);
    dono->fabrica = [](DonoNFSeTeste& d) { return TFiscalNFSeXProvider::Criar<ProvedorProprioTeste>(&d); };
    TGeralConfNFSe& g = dono->Conf().Geral();
    EXPECT_EQ(g.Layout(), TLayout::loABRASF);
    g.SetCodigoMunicipio(9999901);
    EXPECT_EQ(g.Layout(), TLayout::loProprio);
    dono->fabrica = nullptr; // a provider and version the factory does not know
    // A factory that yields nothing is not an error: no exception is thrown, but the earlier
    // provider is gone. This differs from a failed table lookup, which keeps it, so callers have
    // to check Provider after setting a code.
    g.SetCodigoMunicipio(1200203);
    EXPECT_FALSE(dono->Provider);
    EXPECT_EQ(g.Layout(), TLayout::loProprio);
}

// Checks where each address comes from: the municipality's own section, the provider's section, or
// the reception address as default. Production and test addresses are resolved separately, which
// is why the same code appears with both values of homologacao.
TEST(CarregarEnderecos, TabelaDeEnderecos) {
    struct Caso {
        int codigo;
        bool homologacao;
        const char* recepcionar;
        const char* consultarNFSe;
        const char* linkURL;
        const char* nameSpace;
    };
    const Caso casos[] = {
        // Own single address: every operation defaults to it; what the section lacks comes from the
        // provider's section.
        {1301852, false, "https://iranduba.test/pro", "https://iranduba.test/pro", "", "urn:betha:pro"},
        {1301852, true, "https://iranduba.test/hom", "https://iranduba.test/hom", "", ""},
        // No address of its own: the provider's section, whatever the letter case of the keys.
        {1200203, false, "https://betha.test/pro/recepcionar", "https://betha.test/pro/consultar", "",
         "urn:betha:pro"},
        // A key present but empty is an empty address, not the reception default.
        {1200203, true, "https://betha.test/hom/recepcionar", "", "", ""},
        // An operation of its own without a reception address is not used.
        {4000000, false, "https://betha.test/pro/recepcionar", "https://betha.test/pro/consultar", "",
         "urn:betha:pro"},
        {3106200, false, "https://bhiss.test/pro", "https://bhiss.test/pro-consulta", "", ""},
        // A provider name in another case finds its section; its own link wins.
        {1500000, false, "https://ginfes.test/pro", "https://ginfes.test/pro",
         "https://municipio.test/link?n=%NumeroNFSe%", ""},
        {1500000, true, "https://ginfes.test/hom", "https://ginfes.test/hom", "https://ginfes.test/link-hom",
         ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.codigo);
        auto dono = donoComProvedor();
        dono->Conf().Geral().SetCodigoMunicipio(c.codigo);
        const TConfigWebServices& ws = dono->Provider->ConfigWebServices();
        // One selection loads both environments; the flag only picks which of them this row
        // compares.
        const TWebserviceInfo& w = c.homologacao ? ws.Homologacao : ws.Producao;
        EXPECT_EQ(w.Recepcionar, QString::fromUtf8(c.recepcionar));
        // The address for trial sending has no column of its own because it must equal the
        // reception address in each row.
        EXPECT_EQ(w.TesteEnvio, w.Recepcionar);
        EXPECT_EQ(w.ConsultarNFSe, QString::fromUtf8(c.consultarNFSe));
        EXPECT_EQ(w.LinkURL, QString::fromUtf8(c.linkURL));
        EXPECT_EQ(w.NameSpace, QString::fromUtf8(c.nameSpace));
        // Only for these three codes are the remaining operations held to the reception address;
        // for the others the expression yields the value itself and demands nothing. 3106200 shows
        // that an own address for ConsultarNFSe does not spread to the other operations.
        for (const QString* op : {&w.ConsultarLote, &w.ConsultarSituacao, &w.CancelarNFSe, &w.GerarToken,
                                  &w.ConsultarNFSeServicoPrestado, &w.ConsultarParam})
            EXPECT_EQ(*op, c.codigo == 1301852 || c.codigo == 1500000 || c.codigo == 3106200 ? w.Recepcionar
                                                                                             : *op);
    }
}

// Checks the parameters as they arrive from the table and then the parser alone. Entries are split
// at "|", and the ":" between key and value becomes "=", so "c:3" is stored as "c=3". Commas
// belong to the value.
TEST(TFiscalNFSeXConfigParams, ParametrosDaTabela) {
    auto dono = donoComProvedor();
    dono->Conf().Geral().SetCodigoMunicipio(1301852);
    const TFiscalNFSeXConfigParams& p = dono->Provider->ConfigGeral().Params;
    EXPECT_EQ(p.Linhas(),
              (QStringList{QStringLiteral("NomeTagAtividadeEconomica=ItemLei116AtividadeEconomica"),
                           QStringLiteral("NaoGerarTag=ItemLei116,CodigoCnae")}));
    // Keys are found whatever their letter case; the value comes back as written.
    EXPECT_EQ(p.ValorDe(QStringLiteral("naogerartag")), QStringLiteral("ItemLei116,CodigoCnae"));

    dono->Conf().Geral().SetCodigoMunicipio(1500000); // from the provider section: a flag
    // Params is fetched anew through the owner, since p refers into the provider that this
    // selection has just replaced.
    EXPECT_TRUE(dono->Provider->ConfigGeral().Params.TemChave(QStringLiteral("Flag")));

    TFiscalNFSeXConfigParams q;
    q.SetAsString(QStringLiteral(" a:1|b: "));
    q.SetAsString(QStringLiteral("a:1|b:"));
    // Two lines and not four: each call replaces the list instead of adding to it. The entry "b:"
    // counts although its value is empty.
    EXPECT_EQ(q.Linhas().size(), 2);
    q.SetAsString(QStringLiteral("c:3"));
    EXPECT_EQ(q.Linhas(), QStringList{QStringLiteral("c=3")});
    // A null string clears the list instead of leaving the earlier entries.
    q.SetAsString(QString());
    EXPECT_TRUE(q.Linhas().isEmpty());
}

// The getter has a side effect: it creates the folder it returns. Without PathNFSe it uses "Notas"
// below the save path, and the missing parent "docs" is created along with it.
TEST(TArquivosConfNFSe, GetPathNFSe) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DonoNFSeTeste dono;
    TArquivosConfNFSe& a = dono.Conf().Arquivos();
    a.SetPathSalvar(dir.filePath(QStringLiteral("docs")));
    EXPECT_EQ(a.GetPathNFSe(), dir.filePath(QStringLiteral("docs/Notas")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("docs/Notas"))).isDir());

    a.PathNFSe = dir.filePath(QStringLiteral("nfse"));
    // Once PathNFSe is set it is used without "Notas" added. cleanPath drops a trailing separator,
    // so the path is accepted with or without one.
    EXPECT_EQ(QDir::cleanPath(a.GetPathNFSe()), a.PathNFSe);
    EXPECT_TRUE(QFileInfo(a.PathNFSe).isDir());
}

// Holds the table compiled into the program against the list of municipalities: the section names
// must be exactly the codes in the CSV, none missing and none extra.
TEST(TabelaEmbutida, SecoesSaoOsMunicipiosDoIbge) {
    QFile recurso(QStringLiteral(":/servicos/FiscalNFSeXServicos.ini"));
    ASSERT_TRUE(recurso.open(QIODevice::ReadOnly));
    const IniFile tabela = IniFile::fromData(recurso.readAll());

    QFile csv(QStringLiteral(TARVELIN_MUNICIPIOS_CSV));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    QSet<QString> ibge;
    const QList<QByteArray> linhas = csv.readAll().split('\n');
    // Starts at 1 to skip the header row; the blank check drops the empty piece that split leaves
    // after a final line break. The code is the first column.
    for (qsizetype i = 1; i < linhas.size(); ++i)
        if (!linhas[i].trimmed().isEmpty())
            ibge.insert(QString::fromUtf8(linhas[i].split(';').first()));
    const QStringList secoes = tabela.ReadSections();
    // The fixed count keeps two empty or cut-off lists from passing as equal.
    EXPECT_EQ(ibge.size(), 5570);
    EXPECT_EQ(QSet<QString>(secoes.begin(), secoes.end()), ibge);

    EXPECT_EQ(tabela.ReadString("1100015", "Nome", ""), QStringLiteral("Alta Floresta D Oeste"));
    EXPECT_EQ(tabela.ReadString("1100015", "Provedor", ""), QString());
    EXPECT_EQ(tabela.ReadString("3550308", "Nome", ""), QStringLiteral("São Paulo"));
    EXPECT_EQ(tabela.ReadString("1301852", "Versao", ""), QStringLiteral("2.02"));
    EXPECT_EQ(tabela.ReadString("3106200", "Provedor", ""), QStringLiteral("BHISS"));
    EXPECT_EQ(tabela.ReadString("5002704", "Provedor", ""), QStringLiteral("ISSDSF"));

    // Without a file in the data folder the component reads the built-in table.
    DonoNFSeTeste dono(QStringLiteral(TARVELIN_NFSE_DATA "/nao-existe.ini"));
    dono.fabrica = [](DonoNFSeTeste& d) { return TFiscalNFSeXProvider::Criar<ProvedorTeste>(&d); };
    dono.Conf().Geral().SetCodigoMunicipio(1200203);
    EXPECT_EQ(dono.Conf().Geral().xMunicipio(), QStringLiteral("Cruzeiro do Sul"));
    // The sections are municipalities only, so there is no provider section for an address to come
    // from. The selection still succeeds and the address stays empty.
    EXPECT_EQ(dono.Provider->ConfigWebServices().Producao.Recepcionar, QString());
}

} // namespace
