/*
 * Checks the NFS-e component from the choice of a municipality to the query, with providers that
 * do no real work. Setting the municipality code looks it up in the table of cities and asks the
 * provider manager for a new provider, which may be none. A query fills the request record in the
 * web service object and then goes to that provider, or raises an error when there is none. The
 * factories are registered once for the whole suite and shared by its tests, so the order of
 * registrations and lookups matters. The remaining tests cover the identifiers and file names of a
 * note and the status notice.
 */
#include "FiscalNFSeX.h"
#include "FiscalNFSeXClass.h"
#include "FiscalNFSeXProviderBase.h"
#include "FiscalNFSeXProviderManager.h"

#include "FiscalDFeException.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace nfse;

const QString tabelaTeste = QStringLiteral(TARVELIN_NFSE_DATA "/FiscalNFSeXServicos.ini");

// A provider that only counts its queries; the component and the factory are what is tested here.
class ProvedorContador : public TFiscalNFSeXProvider {
public:
    using TFiscalNFSeXProvider::TFiscalNFSeXProvider;
    void ConsultaNFSe() override { ++consultas; }
    int consultas = 0;

protected:
    // The base class requires a reader, but the query above is replaced and reads no response, so
    // null is enough here.
    std::unique_ptr<TNFSeRClass> CriarLeitor() override { return nullptr; }
};

// Adds nothing but a type of its own, by which a test can tell which factory was called.
class ProvedorOutraVersao : public ProvedorContador {
public:
    using ProvedorContador::ProvedorContador;
};

// A plain function has the form that the manager's registration takes, and it hands the component
// on to the new provider.
std::shared_ptr<IFiscalNFSeXProvider> criarContador(TFiscalDFe* d) {
    return TFiscalNFSeXProvider::Criar<ProvedorContador>(d);
}
std::shared_ptr<IFiscalNFSeXProvider> criarOutraVersao(TFiscalDFe* d) {
    return TFiscalNFSeXProvider::Criar<ProvedorOutraVersao>(d);
}

class FiscalNFSeXTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. proBHISS is registered without a version and
    // serves all that are asked for here; the other two answer only for the versions named, so a
    // missing version leaves them without a provider.
    static void SetUpTestSuite() {
        TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::proBHISS, &criarContador);
        TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::proBetha, TVersaoNFSe::ve100, &criarContador);
        TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::proBetha, TVersaoNFSe::ve202,
                                               &criarOutraVersao);
        TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::profintelISS, TVersaoNFSe::ve200,
                                               &criarContador);
    }

    // The table path is set before any municipality is chosen, because choosing one needs the
    // table. Tests that write their own table pass its path.
    static std::unique_ptr<TFiscalNFSeX> componente(const QString& tabela = tabelaTeste) {
        auto c = std::make_unique<TFiscalNFSeX>();
        c->Configuracoes().Arquivos().SetIniServicos(tabela);
        c->Configuracoes().Arquivos().SetPathSchemas(QStringLiteral("/schemas/"));
        return c;
    }
};

TEST_F(FiscalNFSeXTest, SemProvedorAConsultaFalhaDepoisDePreencherORegistro) {
    auto c = componente();
    const QDateTime ini(QDate(2023, 7, 1), QTime(0, 0));
    const QDateTime fim(QDate(2023, 7, 31), QTime(0, 0));
    try {
        c->ConsultarNFSePorPeriodo(ini, fim, 3, QStringLiteral("77"), TtpPeriodo::tpCompetencia);
        ADD_FAILURE();
    } catch (const EFiscalNFSeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Nenhum provedor selecionado"));
    }
    // The record was filled before the missing provider was noticed, so the arguments can be read
    // back after the exception. The failure is reported by the exception alone: the list of errors
    // stays empty.
    const TInfConsultaNFSe& inf = c->WebService().ConsultaNFSe.InfConsultaNFSe();
    EXPECT_EQ(inf.tpConsulta, TtpConsulta::tcPorPeriodo);
    EXPECT_EQ(inf.tpRetorno, TtpRetorno::trXml);
    EXPECT_EQ(inf.DataInicial, ini);
    EXPECT_EQ(inf.DataFinal, fim);
    EXPECT_EQ(inf.Pagina, 3);
    EXPECT_EQ(inf.NumeroLote, QStringLiteral("77"));
    EXPECT_EQ(inf.tpPeriodo, TtpPeriodo::tpCompetencia);
    EXPECT_TRUE(c->WebService().ConsultaNFSe.Erros().Count() == 0);
}

// Here the order is the reverse of the period query: the provider is checked before the record is
// touched, so the marker "antes" survives the failed call.
TEST_F(FiscalNFSeXTest, ObterDANFSESemProvedorNaoTocaNaResposta) {
    auto c = componente();
    c->WebService().ConsultaNFSe.InfConsultaNFSe().NumeroIniNFSe = QStringLiteral("antes");
    EXPECT_THROW(c->ObterDANFSE(QStringLiteral("9")), EFiscalNFSeException);
    EXPECT_EQ(c->WebService().ConsultaNFSe.InfConsultaNFSe().NumeroIniNFSe, QStringLiteral("antes"));
}

TEST_F(FiscalNFSeXTest, CadaMunicipioDefinidoDaUmProvedorNovo) {
    auto c = componente();
    // Set before the municipality, so that the provider made by the next line already sees it in
    // its own configuration.
    c->Configuracoes().Arquivos().TabServicosExt = true;
    c->Configuracoes().Geral().SetCodigoMunicipio(3106200);
    auto primeiro = c->Provider();
    ASSERT_TRUE(primeiro);
    EXPECT_TRUE(primeiro->ConfigGeral().TabServicosExt);
    // The weak pointer watches the first provider without keeping it alive. The test must also
    // drop its own shared pointer; otherwise the object would outlive its replacement and
    // expired() would stay false.
    std::weak_ptr<IFiscalNFSeXProvider> fraco = primeiro;
    primeiro.reset();

    c->Configuracoes().Geral().SetCodigoMunicipio(3106200);
    EXPECT_TRUE(fraco.expired());
    ASSERT_TRUE(c->Provider());

    c->ConsultarNFSePorNumero(QStringLiteral("15"), 1);
    // The count is 1 because the query reached the second provider, which started from zero. The
    // cast is by reference, so a provider of another type throws instead of giving null.
    EXPECT_EQ(dynamic_cast<ProvedorContador&>(*c->Provider()).consultas, 1);
    EXPECT_EQ(c->WebService().ConsultaNFSe.InfConsultaNFSe().NumeroFinNFSe, QStringLiteral("15"));
}

TEST_F(FiscalNFSeXTest, FintelISSSemVersaoFicaSemProvedorESemErro) {
    QTemporaryDir dir;
    const QString tabela = dir.filePath(QStringLiteral("tabela.ini"));
    QFile f(tabela);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[3550001]\nNome=Fintel Um\nUF=SP\nProvedor=fintelISS\n\n"
            "[3550002]\nNome=Fintel Dois\nUF=SP\nProvedor=fintelISS\nVersao=2.00\n");
    // Writes out what is still buffered; the component opens the file by its path and could
    // otherwise find it incomplete.
    f.close();

    auto c = componente(tabela);
    // The municipality with a version comes first, so that a provider exists. The second choice
    // must then remove it, or queries would go on to the provider of the previous municipality.
    c->Configuracoes().Geral().SetCodigoMunicipio(3550002);
    EXPECT_TRUE(c->Provider());
    EXPECT_NO_THROW(c->Configuracoes().Geral().SetCodigoMunicipio(3550001));
    EXPECT_FALSE(c->Provider());
    // The missing provider is no error when the municipality is chosen; it becomes one at the
    // first query, after the kind of query has been recorded.
    EXPECT_THROW(c->ConsultarNFSeServicoPrestadoPorNumero(QStringLiteral("1"), 1, QDateTime(), QDateTime(),
                                                          TtpPeriodo::tpEmissao),
                 EFiscalNFSeException);
    EXPECT_EQ(c->WebService().ConsultaNFSe.InfConsultaNFSe().tpConsulta, TtpConsulta::tcServicoPrestado);
}

TEST_F(FiscalNFSeXTest, ATabelaDoArquivoELidaUmaSoVez) {
    QTemporaryDir dir;
    const QString tabela = dir.filePath(QStringLiteral("FiscalNFSeXServicos.ini"));
    // The file is closed when the lambda ends, so its content is on disk before the component
    // reads it. WriteOnly discards the old content, so the second call replaces the first table.
    auto gravar = [&](const QByteArray& conteudo) {
        QFile f(tabela);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conteudo);
    };
    gravar("[3550003]\nNome=Primeira\nUF=SP\nProvedor=BHISS\n");
    auto c = componente(tabela);
    c->LerCidades();
    // The file replaces the built-in table: what it does not list is unknown.
    EXPECT_THROW(c->Configuracoes().Geral().SetCodigoMunicipio(3106200), EFiscalDFeException);
    // The second reading changes nothing: 3550004 stays unknown and 3550003 is still found,
    // although the file no longer lists it.
    gravar("[3550004]\nNome=Segunda\nUF=SP\nProvedor=BHISS\n");
    c->LerCidades();
    EXPECT_THROW(c->Configuracoes().Geral().SetCodigoMunicipio(3550004), EFiscalDFeException);
    c->Configuracoes().Geral().SetCodigoMunicipio(3550003);
    EXPECT_TRUE(c->Provider());
    EXPECT_EQ(c->Configuracoes().Geral().xMunicipio(), QStringLiteral("Primeira"));
}

TEST_F(FiscalNFSeXTest, FabricaPorProvedorEVersao) {
    struct Caso {
        TnfseProvedor provedor;
        TVersaoNFSe versao;
        const char* classe; // "" for none
    };
    const Caso casos[] = {
        {TnfseProvedor::proBetha, TVersaoNFSe::ve100, "contador"},
        {TnfseProvedor::proBetha, TVersaoNFSe::ve202, "outra"},
        {TnfseProvedor::proBetha, TVersaoNFSe::ve200, ""},
        {TnfseProvedor::profintelISS, TVersaoNFSe::ve100, ""},
        {TnfseProvedor::proBHISS, TVersaoNFSe::ve101, "contador"},
        {TnfseProvedor::proBHISS, TVersaoNFSe::ve204, "contador"},
        {TnfseProvedor::proNenhum, TVersaoNFSe::ve100, ""},
        {TnfseProvedor::proGiss, TVersaoNFSe::ve100, ""}, // nothing registered
    };
    // Provider and version are set directly in the configuration, so no table of cities is needed
    // and each pair goes straight to the factory.
    TFiscalNFSeX c;
    for (const Caso& caso : casos) {
        SCOPED_TRACE((ProvedorToStr(caso.provedor) + u' ' + VersaoNFSeToStr(caso.versao)).toStdString());
        c.Configuracoes().Geral().Provedor = caso.provedor;
        c.Configuracoes().Geral().Versao = caso.versao;
        auto p = TFiscalNFSeXProviderManager::GetProvider(&c);
        // A std::string, because comparing the const char* with "outra" would compare addresses
        // and not letters.
        const std::string esperado = caso.classe;
        if (esperado.empty()) {
            EXPECT_FALSE(p);
        } else {
            ASSERT_TRUE(p);
            // The cast has to aim at the derived class: ProvedorOutraVersao is also a
            // ProvedorContador, so a cast to the base would succeed for both.
            EXPECT_EQ(dynamic_cast<ProvedorOutraVersao*>(p.get()) != nullptr, esperado == "outra");
            EXPECT_NE(p, TFiscalNFSeXProviderManager::GetProvider(&c)) << "cada chamada faz um objeto novo";
        }
    }
    // These registrations must follow the loop, which expects proBetha with ve200 to have no
    // provider. A first registration answers with a null factory.
    EXPECT_FALSE(
        TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::proBetha, TVersaoNFSe::ve200, &criarContador));
    EXPECT_EQ(TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::proSigISS, &criarContador), nullptr);
    // Whether a provider is chosen by version does not depend on a registration: neither of these
    // two is registered by this suite.
    EXPECT_TRUE(TFiscalNFSeXProviderManager::PorVersao(TnfseProvedor::proWebISS));
    EXPECT_FALSE(TFiscalNFSeXProviderManager::PorVersao(TnfseProvedor::proISSDSF));
}

TEST_F(FiscalNFSeXTest, GetNumID) {
    TFiscalNFSeX c;
    EXPECT_THROW(c.GetNumID(nullptr), EFiscalNFSeException);

    TNFSe nota;
    nota.Numero = QStringLiteral("123");
    nota.SeriePrestacao = QStringLiteral("A");
    EXPECT_EQ(c.GetNumID(&nota), QStringLiteral("123A"));

    // Without a number of its own, the note is identified by the number and series of its RPS,
    // joined without a separator.
    TNFSe rps;
    rps.IdentificacaoRps.Numero = QStringLiteral("45");
    rps.IdentificacaoRps.Serie = QStringLiteral("1");
    EXPECT_EQ(c.GetNumID(&rps), QStringLiteral("451"));

    c.Configuracoes().Arquivos().NomeLongoNFSe = true;
    c.Configuracoes().WebServices().SetUF(QStringLiteral("SP"));
    nota.DataEmissao = QDateTime(QDate(2023, 8, 15), QTime(10, 0));
    nota.Prestador.IdentificacaoPrestador.CpfCnpj = QStringLiteral("12.345.678/0001-95");
    // State code, year and month, the digits of the CNPJ, the fixed "56" and the number padded to
    // 15 digits. The series "A" has no place in this long form.
    EXPECT_EQ(c.GetNumID(&nota), QStringLiteral("35") + QStringLiteral("2308") +
                                     QStringLiteral("12345678000195") + QStringLiteral("56") +
                                     QStringLiteral("000000000000123"));
    // The parts are 12, 2308, 1 and 05, then the number in 15 digits: 123 is cut to its first two
    // digits, 5 is padded to two, and the text "1" is not padded.
    EXPECT_EQ(MontarNumID(123, QStringLiteral("1"), 5, nota.DataEmissao, 9),
              QStringLiteral("122308105") + QStringLiteral("000000000000009"));
}

// The underscore keeps apart names that plain joining would merge: number 1 with series 23 and
// number 123 without series would both be "123". Without a series there is no underscore, and the
// long form, which lacks the series, gets it added at the end.
TEST_F(FiscalNFSeXTest, NomeArquivoNFSeSeparaNumeroESerie) {
    struct Caso {
        const char *numero, *serie, *numeroRps, *serieRps;
        bool longo;
        QString nome;
    };
    const QString longo = QStringLiteral("35230812345678000195") + QStringLiteral("56000000000000123");
    const Caso casos[] = {
        {"1", "23", "", "", false, QStringLiteral("1_23")},
        {"123", "", "", "", false, QStringLiteral("123")},
        {"12", "A", "", "", false, QStringLiteral("12_A")},
        {"", "", "45", "1", false, QStringLiteral("45_1")},
        {"", "", "451", "", false, QStringLiteral("451")},
        {"123", "A", "", "", true, longo + QStringLiteral("_A")},
        {"123", "", "", "", true, longo},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome.toStdString());
        TFiscalNFSeX c;
        c.Configuracoes().Arquivos().NomeLongoNFSe = caso.longo;
        c.Configuracoes().WebServices().SetUF(QStringLiteral("SP"));
        TNFSe nota;
        nota.Numero = QLatin1String(caso.numero);
        nota.SeriePrestacao = QLatin1String(caso.serie);
        nota.IdentificacaoRps.Numero = QLatin1String(caso.numeroRps);
        nota.IdentificacaoRps.Serie = QLatin1String(caso.serieRps);
        nota.DataEmissao = QDateTime(QDate(2023, 8, 15), QTime(10, 0));
        nota.Prestador.IdentificacaoPrestador.CpfCnpj = QStringLiteral("12.345.678/0001-95");
        EXPECT_EQ(c.NomeArquivoNFSe(nota), caso.nome);
    }
}

TEST_F(FiscalNFSeXTest, StatusSoAvisaQuandoMuda) {
    TFiscalNFSeX c;
    int avisos = 0;
    c.OnStatusChange = [&] { ++avisos; };
    // A new component is already idle, so this call changes nothing and must not notify.
    c.SetStatus(TStatusFiscalNFSe::stNFSeIdle);
    EXPECT_EQ(avisos, 0);
    c.SetStatus(TStatusFiscalNFSe::stNFSeConsulta);
    c.SetStatus(TStatusFiscalNFSe::stNFSeConsulta);
    EXPECT_EQ(avisos, 1);
    EXPECT_EQ(c.Status(), TStatusFiscalNFSe::stNFSeConsulta);
}

} // namespace
