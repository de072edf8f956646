#include "CertificateFactory.h"
#include "FiscalDFeException.h"
#include "FiscalNFSeX.h"
#include "FiscalNFSeXProviderBase.h"
#include "FiscalNFSeXProviderManager.h"
#include "FiscalNFSeXWebservice.h"
#include "NFSeNamespaces.h"
#include "NfseProcess.h"
#include "TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace nfse;

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

// The table text in SemEnderecoDaX999DoAmbiente spells this code out as [9990002]; change both
// together or the lookup there finds no entry.
constexpr int kMunicipio = 9990002;
const QString kCnpj = QStringLiteral("11222333000181");

class ServicoTeste : public TFiscalNFSeXWebserviceSoap11 {
public:
    using TFiscalNFSeXWebserviceSoap11::TFiscalNFSeXWebserviceSoap11;
    // ListaNotas is where the returned message starts: the period test expects ArquivoRetorno to
    // begin at that element, while RespostaTeste stays visible in EnvelopeRetorno.
    QByteArray ConsultarNFSe(const QString&, const QString& AMSG) override {
        FPMsgOrig = AMSG;
        return Executar(QStringLiteral("urn:teste/ConsultarNFSe"), AMSG, {QStringLiteral("ListaNotas")}, {});
    }
};

// An ABRASF 1.00 query checked against the official schema; what it sends is driven by the record:
// a CNPJ "quebrar" breaks the schema, "falhar" makes the builder record an error.
class ProvedorAbrasfTeste : public TFiscalNFSeXProvider {
public:
    using TFiscalNFSeXProvider::TFiscalNFSeXProvider;
    // Counts the answers that reached the reading step, since the override below parses nothing.
    int leituras = 0;

protected:
    void DefinirConfiguracao() override {
        TFiscalNFSeXProvider::DefinirConfiguracao();
        ConfigSchemas().Validar = true;
        ConfigSchemas().ConsultarNFSe = QStringLiteral("nfse.xsd");
    }
    std::unique_ptr<TNFSeRClass> CriarLeitor() override { return nullptr; }
    // On "falhar" it returns with an error recorded and Metodo and ArquivoEnvio untouched; the
    // query must stop there without adding a second error.
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& r) override {
        const QString cnpj = r.InfConsultaNFSe().CNPJPrestador;
        if (cnpj == u"falhar") {
            TNFSeEventoCollectionItem& e = r.Erros().New();
            e.Codigo = QStringLiteral("X100");
            e.Descricao = QStringLiteral("Sem dados");
            return;
        }
        r.Metodo = TMetodo::tmConsultarNFSe;
        const TInfConsultaNFSe& inf = r.InfConsultaNFSe();
        // A valid DataInicial alone selects the period form; DataFinal is not checked. The ISO
        // text is cut to ten characters, so 2023-07-01T00:00:00 becomes 2023-07-01, the plain date
        // the schema takes.
        const QString criterio =
            inf.DataInicial.isValid()
                ? QStringLiteral("<PeriodoEmissao><DataInicial>") +
                      inf.DataInicial.toString(Qt::ISODate).left(10) +
                      QStringLiteral("</DataInicial><DataFinal>") +
                      inf.DataFinal.toString(Qt::ISODate).left(10) +
                      QStringLiteral("</DataFinal></PeriodoEmissao>")
                : QStringLiteral("<NumeroNfse>") + inf.NumeroIniNFSe + QStringLiteral("</NumeroNfse>");
        // A CNPJ other than "quebrar" is not copied into the message: kCnpj goes out instead, so a
        // test that leaves the record's CNPJ blank still asks for the issuer's notes.
        r.ArquivoEnvio =
            QStringLiteral("<ConsultarNfseEnvio xmlns=\"") + QLatin1String(ns::AbrasfV1) +
            QStringLiteral("\"><Prestador><Cnpj>") + (cnpj == u"quebrar" ? QStringLiteral("x") : kCnpj) +
            QStringLiteral("</Cnpj></Prestador>") + criterio + QStringLiteral("</ConsultarNfseEnvio>");
    }
    // UrlObrigatoria is evaluated before the service exists, so a table with no address ends the
    // query here, with no envelope built.
    std::unique_ptr<TFiscalNFSeXWebservice> CriarServicoWeb(TMetodo m) override {
        return std::make_unique<ServicoTeste>(AOwner, m, UrlObrigatoria(m), QStringLiteral("POST"));
    }
    void LerRetornoConsultaNFSe(TNFSeConsultaNFSeResponse&) override { ++leituras; }
};

std::shared_ptr<IFiscalNFSeXProvider> criar(TFiscalDFe* d) {
    return TFiscalNFSeXProvider::Criar<ProvedorAbrasfTeste>(d);
}

class ConsultaNFSe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::proISSCuritiba, &criar);
    }

    // A component at the stand-in's municipality; `tabela` replaces the stand-in's table.
    std::unique_ptr<TFiscalNFSeX> componente(const NfseProcess& nfse, const QString& tabela = QString()) {
        auto c = std::make_unique<TFiscalNFSeX>();
        c->Configuracoes().Arquivos().SetIniServicos(
            tabela.isEmpty() ? nfse.writeTable({{kMunicipio, QStringLiteral("Teste")}},
                                               QStringLiteral("ISSCuritiba"), QStringLiteral("teste"))
                             : tabela);
        c->Configuracoes().Arquivos().SetPathSalvar(m_dir.path());
        c->Configuracoes().Arquivos().SetPathSchemas(QStringLiteral(TARVELIN_NFSE_DATA "/ABRASF/1.00/"));
        // The folder above already ends in the layout's directory, so no further part may be added
        // to it.
        c->Configuracoes().Geral().MontarPathSchema = false;
        c->Configuracoes().WebServices().Salvar = true;
        c->Configuracoes().WebServices().SetTimeOut(5000);
        c->Configuracoes().WebServices().SetArquivoCA(nfse.caFile());
        c->Configuracoes().Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        c->Configuracoes().Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
        c->Configuracoes().Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        c->Configuracoes().Certificados().SetDadosPFX(fabrica().company().pfx);
        c->Configuracoes().Certificados().SetSenha(QStringLiteral("1234"));
        // Comes after the table is set, because the provider and its addresses are taken from the
        // table's entry for this code.
        c->Configuracoes().Geral().SetCodigoMunicipio(kMunicipio);
        // The callback holds a raw pointer to its own component, which stays valid as long as the
        // callback does. It also writes to the fixture, so a component must not outlive the test.
        c->OnStatusChange = [this, p = c.get()] { m_status << p->Status(); };
        return c;
    }

    TempDir m_dir;
    QList<TStatusFiscalNFSe> m_status;
};

TEST_F(ConsultaNFSe, PeriodoValidadoEnviadoELido) {
    NfseProcess nfse(fabrica());
    nfse.addNote(kCnpj, QStringLiteral("1"),
                 {{QStringLiteral("Numero"), QStringLiteral("7")},
                  {QStringLiteral("DataEmissao"), QStringLiteral("2023-07-15T10:00:00")}});
    // Note 8 has the right issuer but a date past 4 August; note 9 below has a date in the period
    // but another issuer. Each would expose one missing filter.
    nfse.addNote(kCnpj, QStringLiteral("2"),
                 {{QStringLiteral("Numero"), QStringLiteral("8")},
                  {QStringLiteral("DataEmissao"), QStringLiteral("2023-09-01T10:00:00")}});
    nfse.addNote(QStringLiteral("99888777000166"), QStringLiteral("1"),
                 {{QStringLiteral("Numero"), QStringLiteral("9")},
                  {QStringLiteral("DataEmissao"), QStringLiteral("2023-07-15T10:00:00")}});
    auto c = componente(nfse);
    // QDateTime turns the empty QTime into midnight, so both ends are valid and the builder takes
    // the period form.
    c->ConsultarNFSePorPeriodo(QDateTime(QDate(2023, 7, 1), QTime()), QDateTime(QDate(2023, 8, 4), QTime()),
                               1, QString(), TtpPeriodo::tpEmissao);
    const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
    // The text after the assertion is evaluated only on failure, so Items(0) is not touched when
    // the list is empty.
    ASSERT_EQ(r.Erros().Count(), 0) << r.Erros().Items(0).Descricao.toStdString();
    EXPECT_TRUE(r.Sucesso);
    // Only the issuer's note inside the period.
    EXPECT_EQ(r.ArquivoRetorno,
              QStringLiteral("<ListaNotas><Nota><Numero>7</Numero><DataEmissao>2023-07-15T10:00:00"
                             "</DataEmissao><Prestador><Cnpj>11222333000181</Cnpj></Prestador></Nota>"
                             "</ListaNotas>"));
    EXPECT_TRUE(r.EnvelopeEnvio.contains(QStringLiteral("<ConsultarNfseEnvio")));
    EXPECT_TRUE(r.EnvelopeRetorno.contains(QStringLiteral("RespostaTeste")));
    // A period query through this method carries tcPorNumero; ConsultarNFSeGenerico, used in the
    // next test, keeps the type given by the caller.
    EXPECT_EQ(r.InfConsultaNFSe().tpConsulta, TtpConsulta::tcPorNumero);
    EXPECT_EQ(dynamic_cast<ProvedorAbrasfTeste&>(*c->Provider()).leituras, 1);
    // The whole sequence is compared, so a repeated, missing or reordered notice fails.
    EXPECT_EQ(m_status, (QList<TStatusFiscalNFSe>{
                            TStatusFiscalNFSe::stNFSeConsulta, TStatusFiscalNFSe::stNFSeEnvioWebService,
                            TStatusFiscalNFSe::stNFSeAguardaProcesso, TStatusFiscalNFSe::stNFSeIdle}));
    // The prefix joins both dates without separators: 2023-07-01 and 2023-08-04 give
    // 2023070120230804. Request and answer share it and differ in the suffix.
    EXPECT_TRUE(QFile::exists(m_dir.file(QStringLiteral("2023070120230804-con-nfse.xml"))));
    EXPECT_TRUE(QFile::exists(m_dir.file(QStringLiteral("2023070120230804-lista-nfse-con.xml"))));
}

TEST_F(ConsultaNFSe, ErrosAntesDoEnvioNadaEnviam) {
    struct Caso {
        const char* cnpj;
        const char* schema;
        const char* codigo;
        const char* descricao;
    };
    // "***" as the schema name marks the operation as not offered. Its blank CNPJ would otherwise
    // build a valid message, so X001 can come from the schema setting alone.
    const Caso casos[] = {
        {"quebrar", "nfse.xsd", "X800", "Erro de Validação: "},
        {"", "***", "X001", "Serviço não implementado pelo Provedor."},
        {"falhar", "nfse.xsd", "X100", "Sem dados"},
    };
    NfseProcess nfse(fabrica());
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.codigo);
        auto c = componente(nfse);
        c->Provider()->ConfigSchemas().ConsultarNFSe = QString::fromUtf8(caso.schema);
        TInfConsultaNFSe inf;
        inf.CNPJPrestador = QString::fromUtf8(caso.cnpj);
        inf.tpConsulta = TtpConsulta::tcPorPeriodo;
        c->ConsultarNFSeGenerico(inf);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_EQ(r.Erros().Count(), 1);
        EXPECT_EQ(r.Erros().Items(0).Codigo, QString::fromUtf8(caso.codigo));
        EXPECT_TRUE(r.Erros().Items(0).Descricao.startsWith(QString::fromUtf8(caso.descricao)));
        EXPECT_FALSE(r.Sucesso);
        EXPECT_EQ(r.InfConsultaNFSe().tpConsulta, TtpConsulta::tcPorPeriodo);
        EXPECT_EQ(c->Status(), TStatusFiscalNFSe::stNFSeIdle);
    }
    EXPECT_TRUE(nfse.requests().isEmpty());
    // Saving is switched on in componente, so an empty folder shows that no request file was
    // written before the errors were found.
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

// A missing schema file is thrown to the caller instead of being recorded in Erros, and the
// exception skips the return to stNFSeIdle, so the status still shows the query under way.
TEST_F(ConsultaNFSe, SchemaAusenteLevantaEFicaEmConsulta) {
    NfseProcess nfse(fabrica());
    auto c = componente(nfse);
    c->Provider()->ConfigSchemas().ConsultarNFSe = QStringLiteral("nao-existe.xsd");
    try {
        c->ConsultarNFSePorNumero(QStringLiteral("1"), 1);
        ADD_FAILURE();
    } catch (const EFiscalDFeException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Arquivo "))) << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("Não encontrado"))) << e.message().toStdString();
    }
    EXPECT_EQ(c->WebService().ConsultaNFSe.Erros().Count(), 0);
    EXPECT_EQ(c->Status(), TStatusFiscalNFSe::stNFSeConsulta);
    EXPECT_TRUE(nfse.requests().isEmpty());
}

TEST_F(ConsultaNFSe, SemEnderecoDaX999DoAmbiente) {
    NfseProcess nfse(fabrica());
    TempDir tabelas;
    const QString tabela =
        tabelas.write(QStringLiteral("t.ini"), "[9990002]\nNome=Sem endereco\nUF=SP\nProvedor=ISSCuritiba\n");
    for (const int ambiente : {1, 2}) {
        auto c = componente(nfse, tabela);
        c->Configuracoes().WebServices().Ambiente =
            ambiente == 1 ? TpcnTipoAmbiente::taProducao : TpcnTipoAmbiente::taHomologacao;
        // Chosen again so that the entry is applied for the new environment; componente selected
        // it before Ambiente changed.
        c->Configuracoes().Geral().SetCodigoMunicipio(kMunicipio);
        c->ConsultarNFSePorNumero(QStringLiteral("1"), 1);
        const TNFSeConsultaNFSeResponse& r = c->WebService().ConsultaNFSe;
        ASSERT_EQ(r.Erros().Count(), 1);
        EXPECT_EQ(r.Erros().Items(0).Codigo, QStringLiteral("X999"));
        EXPECT_EQ(r.Erros().Items(0).Descricao,
                  QStringLiteral("Erro de Conexão: Não informado a URL de %1, favor entrar em contato com a "
                                 "Prefeitura ou Provedor.")
                      .arg(ambiente == 1 ? QStringLiteral("Produção") : QStringLiteral("Homologação")));
        EXPECT_TRUE(r.EnvelopeEnvio.isEmpty());
        EXPECT_EQ(c->Status(), TStatusFiscalNFSe::stNFSeIdle);
    }
}

TEST(PrefixoDaConsulta, DatasOuNumerosEmSessentaEQuatroBits) {
    TInfConsultaNFSe inf;
    inf.DataInicial = QDateTime(QDate(2023, 7, 1), QTime());
    inf.DataFinal = QDateTime(QDate(2023, 8, 4), QTime());
    EXPECT_EQ(TFiscalNFSeXProvider::PrefixoDaConsulta(inf), QStringLiteral("2023070120230804"));
    // DataInicial is still valid here: one missing date is enough to switch the prefix to numbers,
    // padded to 15 digits each and followed by a six-digit part.
    inf.DataFinal = QDateTime();
    inf.NumeroIniNFSe = QStringLiteral("1");
    inf.NumeroFinNFSe = QStringLiteral("1");
    EXPECT_EQ(TFiscalNFSeXProvider::PrefixoDaConsulta(inf), QStringLiteral("000000000000001") +
                                                                QStringLiteral("000000000000001") +
                                                                QStringLiteral("000001"));
    // Text that is not a number counts as zero. 5000000000 is above 4294967295, the largest 32-bit
    // value, so a narrower conversion would lose it.
    inf.NumeroIniNFSe = QStringLiteral("abc");
    inf.NumeroFinNFSe = QStringLiteral("5000000000");
    EXPECT_EQ(TFiscalNFSeXProvider::PrefixoDaConsulta(inf), QStringLiteral("000000000000000") +
                                                                QStringLiteral("000005000000000") +
                                                                QStringLiteral("000001"));
}

} // namespace
