/*
 * Runs the request cycle of TDFeWebService from end to end against a local SefazProcess server. A
 * minimal service supplies the steps the base class leaves open, and a fixture wires together the
 * server, a component with its certificate, and a temporary folder. Each fixture test calls
 * prepare(), may swap in a service that names its files, runs Executar(), and then checks what the
 * server received, what the service kept and which files were written. The failure cases show how
 * far the cycle gets before it stops.
 */
#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "FiscalDFe.h"
#include "FiscalDFeException.h"
#include "FiscalDFeWebService.h"
#include "QtPrinters.h"
#include "SefazProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Built on the first call and then shared, so the server and the client certificates come from the
// same factory in all tests.
const CertificateFactory& factory() {
    static const CertificateFactory f;
    return f;
}

// The smallest service there is: asks "Eco" for an answer and takes the content of <retEco>.
class ServicoEco : public TDFeWebService {
public:
    using TDFeWebService::TDFeWebService;
    QString ClassName() const override { return QStringLiteral("TServicoEco"); }
    QString uf = QStringLiteral("SP");
    // Set by ConcluirServico. The tests read it to tell a failure after the cycle began (true even
    // on an expired certificate or HTTP 500) from one while the address was being looked up
    // (false).
    bool concluiu = false;

protected:
    // Must find an entry for uf in the services file. prepare() writes only the section NFe_SP_P
    // with Eco_1.00, so another uf makes the lookup throw.
    void DefinirURL() override {
        double versao = 1.00;
        FPDFeOwner.LerServicoDeParams(QStringLiteral("NFe"), uf, TpcnTipoAmbiente::taProducao,
                                      QStringLiteral("Eco"), versao, FPURL, FPServico, FPSoapAction);
        FPVersaoServico = QStringLiteral("1.00");
    }
    void DefinirServicoEAction() override {} // both came with the address
    void DefinirDadosMsg() override {
        FPDadosMsg = QStringLiteral("<consEco versao=\"1.00\"><x>ação</x></consEco>");
    }
    QString GerarVersaoDadosSoap() override { return QStringLiteral("<versaoDados>1.00</versaoDados>"); }
    // Cuts <retEco> out of the answer, both tags included. The 9 is the length of "</retEco>":
    // with the opening tag at 26 and the closing one at 52, 52 + 9 - 26 takes 35 characters. If
    // either tag is missing, FPRetWS is left as it was.
    bool TratarResposta() override {
        const qsizetype a = FPRetornoWS.indexOf(QStringLiteral("<retEco>"));
        const qsizetype b = FPRetornoWS.indexOf(QStringLiteral("</retEco>"));
        if (a >= 0 && b > a)
            FPRetWS = FPRetornoWS.mid(a, b + 9 - a);
        ValidarRespostaVazia();
        FPMsg = QStringLiteral("ok");
        return true;
    }
    void ConcluirServico() override { concluiu = true; }
    // A fixed prefix keeps the file names predictable, so the tests can compare them whole.
    QString PrefixoArquivo() override { return QStringLiteral("20240101000000"); }
};

class Pipeline : public ::testing::Test {
protected:
    // The server has to start first, because its address and CA file go into the component's
    // configuration. An empty acao stands for the usual action address; any other text is written
    // as given. Call it before using servico, componente or sefaz, which are null until then.
    void prepare(const QStringList& faults = {}, const QByteArray& pfx = factory().company("1234").pfx,
                 const QString& acao = QString()) {
        sefaz = std::make_unique<SefazProcess>(factory(), faults);
        sefaz->setResponse(
            QStringLiteral("default.xml"),
            "<soap:Envelope><soap:Body><retEco><cStat>100</cStat></retEco></soap:Body></soap:Envelope>");
        componente = std::make_unique<TFiscalDFe>();
        TConfiguracoes& c = componente->Configuracoes();
        configurarComponente(
            c, dir,
            {{QStringLiteral("NFe_SP_P"), QStringLiteral("Eco_1.00"),
              sefaz->url(QStringLiteral("/ws/Eco.asmx")), QStringLiteral("http://exemplo/wsdl/Eco"),
              acao.isEmpty() ? QStringLiteral("http://exemplo/wsdl/Eco/eco") : acao}},
            pfx, sefaz->caFile(), QStringLiteral("docs"));
        c.WebServices().Salvar = true;
        servico = std::make_unique<ServicoEco>(*componente);
        servico->uf = QStringLiteral("SP");
        // request files "env", answer files "resp"
        setNames();
    }
    void setNames() { QDir().mkpath(dir.file(QStringLiteral("docs"))); }
    // Sorted by name so that lists compare directly: "eco-soap.xml" comes before "eco.xml" because
    // '-' sorts before '.'.
    QStringList arquivos() const {
        return QDir(dir.file(QStringLiteral("docs"))).entryList(QDir::Files, QDir::Name);
    }
    // Gives the message of the failure, or a marker no expected message equals, so a run that
    // wrongly succeeds fails the comparison. Exceptions of other types pass through to the test.
    QString falha() {
        try {
            servico->Executar();
        } catch (const EFiscalDFeException& e) {
            return e.message();
        }
        return QStringLiteral("(sem falha)");
    }

    // Members are destroyed in reverse order: the service goes before the component it refers to,
    // then the server, and the folder last.
    TempDir dir;
    std::unique_ptr<SefazProcess> sefaz;
    std::unique_ptr<TFiscalDFe> componente;
    std::unique_ptr<ServicoEco> servico;
};

// The request and answer file names come from the service.
class ServicoComArquivos : public ServicoEco {
public:
    // Needs the component, so tests create it after prepare(), replacing the plain service made
    // there. With the prefix, "ped-eco" becomes 20240101000000-ped-eco.xml.
    explicit ServicoComArquivos(TFiscalDFe& o)
        : ServicoEco(o) {
        FPArqEnv = QStringLiteral("ped-eco");
        FPArqResp = QStringLiteral("eco");
    }
};

TEST_F(Pipeline, OneExchangeWithItsEnvelopeAndFiles) {
    prepare();
    servico = std::make_unique<ServicoComArquivos>(*componente);
    EXPECT_TRUE(servico->Executar());
    EXPECT_EQ(servico->RetWS(), QStringLiteral("<retEco><cStat>100</cStat></retEco>"));
    EXPECT_TRUE(servico->concluiu);
    const QString envelope = QStringLiteral(
        "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header><nfeCabecMsg "
        "xmlns=\"http://exemplo/wsdl/Eco\">"
        "<cUF>35</cUF><versaoDados>1.00</versaoDados></nfeCabecMsg></soap12:Header><soap12:Body>"
        "<nfeDadosMsg xmlns=\"http://exemplo/wsdl/Eco\"><consEco "
        "versao=\"1.00\"><x>ação</x></consEco></nfeDadosMsg>"
        "</soap12:Body></soap12:Envelope>");
    EXPECT_EQ(servico->EnvelopeSoap(), envelope);

    const auto pedidos = sefaz->requests();
    // Stops the test here if the count is wrong, since the checks below index the first request.
    ASSERT_EQ(pedidos.size(), 1);
    // An unsigned envelope goes with the UTF-8 declaration in front.
    EXPECT_EQ(pedidos[0][QStringLiteral("body")].toString(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + envelope);
    EXPECT_EQ(pedidos[0][QStringLiteral("headers")].toObject()[QStringLiteral("SOAPAction")].toString(),
              QStringLiteral("\"http://exemplo/wsdl/Eco/eco\""));
    EXPECT_EQ(arquivos(), QStringList({QStringLiteral("20240101000000-eco-soap.xml"),
                                       QStringLiteral("20240101000000-eco.xml"),
                                       QStringLiteral("20240101000000-ped-eco-soap.xml"),
                                       QStringLiteral("20240101000000-ped-eco.xml")}));
}

// The header must be absent altogether, not merely empty.
TEST_F(Pipeline, AStarActionSendsNone) {
    prepare({}, factory().company("1234").pfx, QStringLiteral("*"));
    EXPECT_TRUE(servico->Executar());
    EXPECT_FALSE(
        sefaz->requests()[0][QStringLiteral("headers")].toObject().contains(QStringLiteral("SOAPAction")));
}

// The request files are already written when the certificate is refused, and ConcluirServico still
// runs, but nothing reaches the server. The expected date is read from the loaded certificate, so
// the test holds on any day.
TEST_F(Pipeline, ExpiredCertificateSendsNothing) {
    CertificateFactory::Options expirado;
    expirado.daysBefore = 400;
    expirado.daysAfter = -1;
    prepare({}, factory().issue(expirado, "1234").pfx);
    servico = std::make_unique<ServicoComArquivos>(*componente);
    const QString texto = falha();
    EXPECT_EQ(texto, QStringLiteral("\r\nData de Validade do Certificado já expirou: ") +
                         componente->SSL().CertDataVenc().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_TRUE(servico->concluiu);
    EXPECT_TRUE(sefaz->requests().isEmpty());
    EXPECT_EQ(arquivos(), QStringList({QStringLiteral("20240101000000-ped-eco-soap.xml"),
                                       QStringLiteral("20240101000000-ped-eco.xml")}));
}

TEST_F(Pipeline, MissingSectionStopsBeforeAnything) {
    prepare();
    servico = std::make_unique<ServicoComArquivos>(*componente);
    servico->uf = QStringLiteral("RJ");
    EXPECT_EQ(falha(),
              QStringLiteral("Sessão \"NFe_RJ_P\", não encontrada no arquivo \"FiscalNFeServicos\""));
    EXPECT_FALSE(servico->concluiu);
    EXPECT_TRUE(arquivos().isEmpty());
    EXPECT_TRUE(sefaz->requests().isEmpty());
}

// The error text carries the body the server sent, while RetornoWS stays empty and only the
// request files exist. The middle of the message is left unchecked.
TEST_F(Pipeline, ServerErrorGivesNoAnswerFiles) {
    prepare({QStringLiteral("--fault"), QStringLiteral("500")});
    servico = std::make_unique<ServicoComArquivos>(*componente);
    const QString texto = falha();
    EXPECT_TRUE(texto.startsWith(QStringLiteral("\r\nErro Interno: 0\r\nErro HTTP: 500\r\n")))
        << texto.toStdString();
    EXPECT_TRUE(
        texto.endsWith(QStringLiteral("<retEco><cStat>100</cStat></retEco></soap:Body></soap:Envelope>")));
    EXPECT_TRUE(servico->RetornoWS().isEmpty());
    EXPECT_TRUE(servico->concluiu);
    EXPECT_EQ(arquivos(), QStringList({QStringLiteral("20240101000000-ped-eco-soap.xml"),
                                       QStringLiteral("20240101000000-ped-eco.xml")}));
}

TEST_F(Pipeline, AnEmptyAnswerIsRefused) {
    prepare({QStringLiteral("--fault"), QStringLiteral("empty")});
    EXPECT_EQ(falha(), QStringLiteral("\r\nErro ao obter resposta do webservice."));
}

// Needs no server or configuration: DefinirURL is the first missing step the base class reports,
// before any exchange.
TEST(PipelineBase, StepsAServiceMustProvide) {
    TFiscalDFe c;
    TDFeWebService base(c);
    try {
        base.Executar();
        ADD_FAILURE() << "the base ran";
    } catch (const EFiscalDFeException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("DefinirURL não implementado para: TDFeWebService"));
    }
}

} // namespace
