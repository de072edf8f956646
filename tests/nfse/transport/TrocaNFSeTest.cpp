/*
 * Drives the SOAP exchange from end to end: a component configured from a temporary services table
 * sends a query, through a small service class, to a test server process. The tests then compare
 * the text returned or thrown, the server's own record of requests and the copies saved on disk.
 * The fixture registers the test provider once and builds the components; the tests start servers,
 * give them notes or a failure mode, and query. Covered are SOAP 1.1 and 1.2, failures of
 * transport and server, the size limit, the filtering of notes and the abandoning of a query in
 * flight.
 */
#include "CertificateFactory.h"
#include "EsperarAte.h"
#include "FiscalDFeException.h"
#include "FiscalDFeWebService.h"
#include "FiscalNFSeX.h"
#include "FiscalNFSeXProviderBase.h"
#include "FiscalNFSeXProviderManager.h"
#include "FiscalNFSeXWebservice.h"
#include "LiberacaoDeRetencao.h"
#include "NfseProcess.h"
#include "Tarefas.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace nfse;

// Built on the first call and shared by the whole test process, so the server and the client
// certificates of a test come from one factory.
const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

// The least provider that can be created. ConsultaNFSe does nothing and CriarLeitor returns null,
// which is enough because the tests call the web service class directly and compare raw XML; a
// test that needs parsed notes has to supply a reader first.
class ProvedorTroca : public TFiscalNFSeXProvider {
public:
    using TFiscalNFSeXProvider::TFiscalNFSeXProvider;
    void ConsultaNFSe() override {}

protected:
    std::unique_ptr<TNFSeRClass> CriarLeitor() override { return nullptr; }
};

// A free function, so that its address can be registered as the creator of the provider.
std::shared_ptr<IFiscalNFSeXProvider> criarTroca(TFiscalDFe* d) {
    return TFiscalNFSeXProvider::Criar<ProvedorTroca>(d);
}

// The teste dialect's operation: the message is the body.
template <typename Base>
class ServicoTeste : public Base {
public:
    using Base::Base;
    // The header argument is ignored. ListaNotas names the element wanted from the answer: on
    // success the caller gets that element alone, without the SOAP envelope around it.
    QByteArray ConsultarNFSe(const QString&, const QString& AMSG) override {
        // The base class depends on the template parameter, so its members are found only through
        // this->.
        this->FPMsgOrig = AMSG;
        return this->Executar(QStringLiteral("urn:teste/ConsultarNFSe"), AMSG, {QStringLiteral("ListaNotas")},
                              {});
    }
};

// The table row, the component's setting and the path asked of the server all take the code from
// here, so they cannot disagree.
constexpr int kMunicipio = 9990001;
const QString kCnpj = QStringLiteral("11222333000181");
// Namespace-scope objects in one file are initialized from top to bottom, so kCnpj must stay above
// this line.
const QString kMensagem = QStringLiteral("<Consulta><Cnpj>") + kCnpj + QStringLiteral("</Cnpj></Consulta>");

class TrocaNFSe : public ::testing::Test {
protected:
    // Runs once, before the suite's first test. The provider goes under proGinfes because the
    // table written in componente() names Ginfes for the municipality. Nothing here undoes the
    // registration.
    static void SetUpTestSuite() {
        TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::proGinfes, &criarTroca);
    }

    // Returns a component that knows this server's table and CA file. The services receive it as a
    // raw pointer, so the caller must keep it alive for as long as they are used. Save folder and
    // time-out are only starting values, which several tests replace afterwards.
    std::unique_ptr<TFiscalNFSeX> componente(const NfseProcess& nfse, const QByteArray& pfx,
                                             bool comCertificado = true) {
        auto c = std::make_unique<TFiscalNFSeX>();
        c->Configuracoes().Arquivos().SetIniServicos(nfse.writeTable(
            {{kMunicipio, QStringLiteral("Teste")}}, QStringLiteral("Ginfes"), QStringLiteral("teste")));
        c->Configuracoes().Arquivos().SetPathSalvar(m_dir.path());
        // Turns on the copies of the exchange that the tests list and count.
        c->Configuracoes().WebServices().Salvar = true;
        // In milliseconds: five seconds.
        c->Configuracoes().WebServices().SetTimeOut(5000);
        c->Configuracoes().WebServices().SetArquivoCA(nfse.caFile());
        c->Configuracoes().Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        c->Configuracoes().Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
        if (comCertificado) {
            c->Configuracoes().Certificados().SetDadosPFX(pfx);
            // Must be the password the PFX was issued with; the expired certificate made in
            // FalhasDaTroca uses the same one for this reason.
            c->Configuracoes().Certificados().SetSenha(QStringLiteral("1234"));
        }
        // Set after the services table, which holds the row for this code. FalhasDaTroca reads
        // Provider() straight after this method returns.
        c->Configuracoes().Geral().SetCodigoMunicipio(kMunicipio);
        return c;
    }

    // Sorted by name so that the result can be compared with a fixed list.
    QStringList arquivos() const { return QDir(m_dir.path()).entryList(QDir::Files, QDir::Name); }

    // gtest builds a new fixture object for each test, so this folder belongs to one test. Loops
    // that count files make a folder per case instead, or the copies of one case would add to the
    // next.
    TempDir m_dir;
};

TEST_F(TrocaNFSe, Soap11ESoap12ComoRecebidos) {
    NfseProcess nfse(fabrica());
    nfse.addNote(kCnpj, QStringLiteral("1"), {{QStringLiteral("Numero"), QStringLiteral("15")}});
    auto c = componente(nfse, fabrica().company().pfx);
    const QString url = nfse.url(QStringLiteral("/teste/%1").arg(kMunicipio));

    ServicoTeste<TFiscalNFSeXWebserviceSoap11> s11(c.get(), TMetodo::tmConsultarNFSe, url,
                                                   QStringLiteral("POST"));
    // The dot does not reach the file names: the prefix 1.5 gives files that start with 15. The
    // second service gets 16 so that its copies do not overwrite these.
    s11.SetPrefixo(QStringLiteral("1.5"));
    EXPECT_EQ(s11.ConsultarNFSe(QString(), kMensagem),
              QByteArray("<ListaNotas><Nota><Numero>15</Numero><Prestador><Cnpj>11222333000181</Cnpj>"
                         "</Prestador></Nota></ListaNotas>"));
    ServicoTeste<TFiscalNFSeXWebserviceSoap12> s12(c.get(), TMetodo::tmConsultarNFSe, url,
                                                   QStringLiteral("POST"));
    s12.SetPrefixo(QStringLiteral("16"));
    s12.ConsultarNFSe(QString(), kMensagem);

    const QList<QJsonObject> pedidos = nfse.requests();
    ASSERT_EQ(pedidos.size(), 2);
    const QJsonObject h11 = pedidos[0][QStringLiteral("headers")].toObject();
    // What the server recorded must equal what the service reports as sent, envelope included.
    EXPECT_EQ(pedidos[0][QStringLiteral("body")].toString().toUtf8(), s11.Envio());
    // SOAP 1.1 carries the action in a header of its own, while 1.2 puts it in the action
    // parameter of Content-Type. That is why the second request must have no SOAPAction header at
    // all.
    EXPECT_TRUE(h11[QStringLiteral("Content-Type")].toString().startsWith(QStringLiteral("text/xml")));
    EXPECT_EQ(h11[QStringLiteral("SOAPAction")].toString(), QStringLiteral("urn:teste/ConsultarNFSe"));
    // Filled when the client presented a certificate; the case without one in FalhasDaTroca
    // expects it empty.
    EXPECT_FALSE(pedidos[0][QStringLiteral("client")].toString().isEmpty());
    const QJsonObject h12 = pedidos[1][QStringLiteral("headers")].toObject();
    EXPECT_TRUE(h12[QStringLiteral("Content-Type")].toString().startsWith(
        QStringLiteral("application/soap+xml;action=\"urn:teste/ConsultarNFSe\"")));
    EXPECT_FALSE(h12.contains(QStringLiteral("SOAPAction")));

    // Four files for each exchange: the request and the answer, each alone and in its envelope.
    // The soap name sorts before the plain one because a hyphen precedes a dot in ASCII.
    EXPECT_EQ(
        arquivos(),
        (QStringList{QStringLiteral("15-con-nfse-soap.xml"), QStringLiteral("15-con-nfse.xml"),
                     QStringLiteral("15-lista-nfse-con-soap.xml"), QStringLiteral("15-lista-nfse-con.xml"),
                     QStringLiteral("16-con-nfse-soap.xml"), QStringLiteral("16-con-nfse.xml"),
                     QStringLiteral("16-lista-nfse-con-soap.xml"), QStringLiteral("16-lista-nfse-con.xml")}));
}

// The exchange's copies are for diagnosis: a folder that cannot be written never stops the exchange,
// and each copy that could not be saved is logged.
TEST_F(TrocaNFSe, CopiaNaoGravadaNaoImpedeATroca) {
    NfseProcess nfse(fabrica());
    nfse.addNote(kCnpj, QStringLiteral("1"), {{QStringLiteral("Numero"), QStringLiteral("15")}});
    auto c = componente(nfse, fabrica().company().pfx);
    // A folder below a regular file cannot be created by any user. Taking away write permission
    // instead would not stop an administrator account, and the test would then depend on who runs
    // it.
    m_dir.write(QStringLiteral("arquivo"), "x");
    c->Configuracoes().Arquivos().SetPathSalvar(m_dir.file(QStringLiteral("arquivo/salvar")));
    c->Configuracoes().Geral().Salvar = true;
    QStringList log;
    c->OnGerarLog = [&](const QString& linha, bool&) { log << linha; };
    ServicoTeste<TFiscalNFSeXWebserviceSoap11> s(c.get(), TMetodo::tmConsultarNFSe,
                                                 nfse.url(QStringLiteral("/teste/%1").arg(kMunicipio)),
                                                 QStringLiteral("POST"));
    s.SetPrefixo(QStringLiteral("15"));
    // The note must still come back although no copy could be written.
    EXPECT_TRUE(s.ConsultarNFSe(QString(), kMensagem).contains("<Numero>15</Numero>"));
    EXPECT_EQ(nfse.requests().size(), 1);
    // The request and the answer, each as sent and as wrapped.
    EXPECT_EQ(std::count_if(log.cbegin(), log.cend(),
                            [](const QString& linha) { return linha.startsWith(kCopiaNaoGravada); }),
              4)
        << qPrintable(log.join(u'\n'));
}

// Runs one exchange per case and checks three things: whether the call returned or threw, which
// text came out, and how many copies were left. The count tells how far the exchange got. Two are
// the request's pair alone, as after a time-out; four are the pairs of request and answer, as with
// a plain text answer; three means that only one copy of the answer was kept, as with a SOAP
// fault.
TEST_F(TrocaNFSe, FalhasDaTroca) {
    struct Caso {
        const char* nome;
        QStringList argumentos;
        bool semCertificado;
        const char* trecho; // in the message, or in the result when `resultado`
        bool resultado;
        int arquivos; // exchange files left
        // The members with defaults come last, so the rows of ordinary cases can stop at arquivos.
        bool expirado = false;
        int tempoLimite = 5000;
    };
    // A SOAP fault is thrown, its message joining code and text with a dash, while a plain text
    // body is returned as the result even under status 500. In the last case the server waits 3000
    // ms and the client only 1000 ms, so the client gives up about two seconds before the answer
    // is due.
    const Caso casos[] = {
        {"vazia",
         {QStringLiteral("--fault"), QStringLiteral("empty")},
         false,
         "WebService retornou um XML vazio.",
         false,
         2},
        {"500 com falha",
         {QStringLiteral("--fault"), QStringLiteral("500")},
         false,
         "s:Server - Falha simulada",
         false,
         3},
        {"texto",
         {QStringLiteral("--fault"), QStringLiteral("text")},
         false,
         "Servico indisponivel",
         true,
         4},
        {"malformada", {QStringLiteral("--fault"), QStringLiteral("malformed")}, false, "", false, 3},
        {"falha 1.1",
         {QStringLiteral("--fault"), QStringLiteral("fault11")},
         false,
         "s:Server - Falha simulada",
         false,
         3},
        {"falha 1.2",
         {QStringLiteral("--fault"), QStringLiteral("fault12")},
         false,
         "s:Receiver - Falha simulada - ",
         false,
         3},
        {"500 com texto",
         {QStringLiteral("--fault"), QStringLiteral("text"), QStringLiteral("--status"),
          QStringLiteral("500")},
         false,
         "Servico indisponivel",
         true,
         4},
        {"sem certificado", {}, true, "Certificado do cliente exigido", true, 4},
        {"certificado vencido", {}, false, "Data de Validade do Certificado já expirou: ", false, 2, true},
        {"tempo esgotado",
         {QStringLiteral("--delay-ms"), QStringLiteral("3000")},
         false,
         "Erro Interno: ",
         false,
         2,
         false,
         1000},
    };
    CertificateFactory::Options opcoes;
    opcoes.otherNameCnpj = "11222333000181";
    opcoes.daysBefore = 30;
    // A negative number puts the end of validity in the past, whatever day the test runs. The
    // expired certificate is refused before any answer is saved: its case leaves only the two
    // request files.
    opcoes.daysAfter = -1;
    const QByteArray vencido = fabrica().issue(opcoes, "1234").pfx;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Folder and server are new for each case, since the count takes in whatever the folder
        // holds and the faults are given to the server as start arguments.
        TempDir pasta;
        NfseProcess nfse(fabrica(), caso.argumentos);
        auto c = componente(nfse, caso.expirado ? vencido : fabrica().company().pfx);
        c->Configuracoes().WebServices().SetTimeOut(caso.tempoLimite);
        // A provider that does not present the certificate, to a dialect that requires one.
        c->Provider()->ConfigGeral().UseCertificateHTTP = !caso.semCertificado;
        c->Configuracoes().Arquivos().SetPathSalvar(pasta.path());
        ServicoTeste<TFiscalNFSeXWebserviceSoap11> ws(c.get(), TMetodo::tmConsultarNFSe,
                                                      nfse.url(QStringLiteral("/teste/%1").arg(kMunicipio)),
                                                      QStringLiteral("POST"));
        ws.SetPrefixo(QStringLiteral("1"));
        QString texto;
        // Both ways out are compared with the same flag, so an unexpected return fails just as an
        // unexpected exception does. The text of either one then goes through the same check.
        try {
            texto = QString::fromUtf8(ws.ConsultarNFSe(QString(), kMensagem));
            EXPECT_TRUE(caso.resultado) << texto.toStdString();
        } catch (const std::exception& e) {
            texto = mensagemDe(e);
            EXPECT_FALSE(caso.resultado) << texto.toStdString();
        }
        EXPECT_TRUE(texto.contains(QString::fromUtf8(caso.trecho))) << texto.toStdString();
        EXPECT_EQ(QDir(pasta.path()).entryList(QDir::Files).size(), caso.arquivos) << texto.toStdString();
        // Without a certificate the request still reaches the server, which records it with an
        // empty client and answers 403. The refusal's text comes back as a result, not as an
        // exception.
        if (caso.semCertificado) {
            const QList<QJsonObject> pedidos = nfse.requests();
            ASSERT_EQ(pedidos.size(), 1);
            EXPECT_EQ(pedidos[0][QStringLiteral("status")].toInt(), 403);
            EXPECT_TRUE(pedidos[0][QStringLiteral("client")].toString().isEmpty());
        }
    }
}

// An answer past the exchange's bound (32 MB) is refused with a message that says so, and none of it
// is kept: no answer file, nothing in Retorno. A declared length beyond the bound is refused before
// the body comes; an answer without one is cut off at the bound.
TEST_F(TrocaNFSe, RespostaAlemDoLimiteRecusadaSemGuardar) {
    // 33,554,432 bytes. The chunked case sends 33,554,433, the smallest size that must be refused.
    // The two cases of 4096 bytes use the same server modes, which shows that size alone causes
    // the refusal.
    constexpr qint64 limite = 32LL * 1024 * 1024;
    const struct {
        const char* nome;
        const char* falha;
        qint64 tamanho;
        bool recusada;
    } casos[] = {
        {"tamanho declarado, 64 MB", "oversized", 64LL * 1024 * 1024, true},
        {"em pedacos, um byte alem", "oversized-chunked", limite + 1, true},
        // The same answer, small: taken and read.
        {"tamanho declarado, 4 KB", "oversized", 4096, false},
        {"em pedacos, 4 KB", "oversized-chunked", 4096, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TempDir pasta;
        NfseProcess nfse(fabrica(), {QStringLiteral("--fault"), QString::fromUtf8(caso.falha),
                                     QStringLiteral("--oversized-bytes"), QString::number(caso.tamanho)});
        auto c = componente(nfse, fabrica().company().pfx);
        c->Configuracoes().Arquivos().SetPathSalvar(pasta.path());
        ServicoTeste<TFiscalNFSeXWebserviceSoap11> ws(c.get(), TMetodo::tmConsultarNFSe,
                                                      nfse.url(QStringLiteral("/teste/%1").arg(kMunicipio)),
                                                      QStringLiteral("POST"));
        ws.SetPrefixo(QStringLiteral("1"));
        // Only EFiscalDFeException is caught. An exception of another type leaves the loop and
        // gtest reports the test as failed, so the refusal has to arrive as this type.
        try {
            const QByteArray resultado = ws.ConsultarNFSe(QString(), kMensagem);
            EXPECT_FALSE(caso.recusada) << "taken: " << ws.Retorno().size();
            EXPECT_TRUE(resultado.startsWith("<ListaNotas><Nota><Numero>1</Numero>"));
        } catch (const EFiscalDFeException& e) {
            // Cut to 300 characters, which keeps the report short if the message is long.
            EXPECT_TRUE(caso.recusada) << e.message().left(300).toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral(
                "Resposta do WebService recusada: maior que o limite de 32 MB. A transferência "
                "foi interrompida e a resposta não foi guardada.")))
                << e.message().left(300).toStdString();
            // The message must name the address that was called as well as the reason.
            EXPECT_TRUE(e.message().contains(QStringLiteral("URL: ") + ws.URL()));
            EXPECT_TRUE(ws.Retorno().isEmpty());
            // The request files only: no copy of the answer, whole or cut.
            EXPECT_EQ(QDir(pasta.path()).entryList(QDir::Files, QDir::Name),
                      (QStringList{QStringLiteral("1-con-nfse-soap.xml"), QStringLiteral("1-con-nfse.xml")}));
        }
    }
}

TEST_F(TrocaNFSe, RespostasRoteirizadasPorEmpresa) {
    // An error list from the municipality is an ordinary answer at this level and is returned for
    // the caller to read. Only a SOAP fault or a malformed body throws.
    const struct {
        const char* modo;
        const char* trecho;
        bool falha;
    } casos[] = {
        {"erros", "<Mensagem>Erro simulado</Mensagem>", false},
        {"vazia", "RespostaTeste", false},
        {"malformada", "", true},
        {"fault", "s:Server - Falha simulada", true},
        {"500", "s:Server - Falha simulada", true},
    };
    NfseProcess nfse(fabrica());
    // This note matches the query and would be the normal answer. The last check in the loop
    // relies on it: if note 15 shows up, the scripted answer was not used.
    nfse.addNote(kCnpj, QStringLiteral("1"), {{QStringLiteral("Numero"), QStringLiteral("15")}});
    auto c = componente(nfse, fabrica().company().pfx);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.modo);
        // Sets the answer for this CNPJ alone and replaces that of the round before, so one server
        // can serve all the cases.
        nfse.scriptAnswer(kCnpj, QString::fromUtf8(caso.modo));
        ServicoTeste<TFiscalNFSeXWebserviceSoap11> ws(c.get(), TMetodo::tmConsultarNFSe,
                                                      nfse.url(QStringLiteral("/teste/%1").arg(kMunicipio)),
                                                      QStringLiteral("POST"));
        QString texto;
        bool falhou = false;
        try {
            texto = QString::fromUtf8(ws.ConsultarNFSe(QString(), kMensagem));
        } catch (const std::exception& e) {
            falhou = true;
            texto = mensagemDe(e);
        }
        EXPECT_EQ(falhou, caso.falha) << texto.toStdString();
        EXPECT_TRUE(texto.contains(QString::fromUtf8(caso.trecho))) << texto.toStdString();
        EXPECT_FALSE(texto.contains(QStringLiteral("<Numero>15</Numero>"))) << texto.toStdString();
    }
}

// The server is started only for the table and the CA file that componente() needs. The query goes
// to port 1 of the local machine, where no service is expected to listen, so the connection itself
// fails.
TEST_F(TrocaNFSe, PortaFechada) {
    NfseProcess nfse(fabrica());
    auto c = componente(nfse, fabrica().company().pfx);
    ServicoTeste<TFiscalNFSeXWebserviceSoap11> ws(c.get(), TMetodo::tmConsultarNFSe,
                                                  QStringLiteral("https://127.0.0.1:1/teste/1"),
                                                  QStringLiteral("POST"));
    try {
        ws.ConsultarNFSe(QString(), kMensagem);
        // Reached only if the call returns, which would mean that something answered on that port.
        ADD_FAILURE();
    } catch (const EFiscalDFeException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Erro Interno: "))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("URL: https://127.0.0.1:1/teste/1")));
    }
}

// The query's answer as text, or the failure's message.
QString consultar(TFiscalNFSeX& c, const NfseProcess& nfse, const QString& mensagem) {
    // A new service for each call, so nothing is carried over from an earlier exchange.
    ServicoTeste<TFiscalNFSeXWebserviceSoap11> ws(&c, TMetodo::tmConsultarNFSe,
                                                  nfse.url(QStringLiteral("/teste/%1").arg(kMunicipio)),
                                                  QStringLiteral("POST"));
    try {
        return QString::fromUtf8(ws.ConsultarNFSe(QString(), mensagem));
    } catch (const std::exception& e) {
        // The prefix separates a thrown failure from a text the server returned. A bad fixture,
        // answered with status 500 and plain text, comes back without it, and the tests below
        // compare on that basis.
        return QStringLiteral("falha: ") + mensagemDe(e);
    }
}

// Puts the CNPJ inside Prestador, whereas kMensagem has it directly under Consulta; the server is
// expected to find the issuer in both. The criterion is inserted as XML without escaping and may
// be empty, which asks for all of the issuer's notes.
QString mensagemDoEmitente(const QString& cnpj, const QString& criterio) {
    return QStringLiteral("<Consulta><Prestador><Cnpj>") + cnpj + QStringLiteral("</Cnpj></Prestador>") +
           criterio + QStringLiteral("</Consulta>");
}

// Flat keys come back as nested elements: TomadorRazaoSocial becomes RazaoSocial inside Tomador.
// The issuer's Cnpj comes from the first argument of addNote, not from a key. The Numero is 2^53 +
// 1, which a double cannot hold, so a detour through floating point would turn the final 993 into
// 992 and fail the comparison.
TEST_F(TrocaNFSe, NotaNeutraLidaEInteiraNoDialetoTeste) {
    NfseProcess nfse(fabrica());
    // Keys in no particular order; the answer has the dialect's own.
    nfse.addNote(kCnpj, QStringLiteral("1"),
                 {{QStringLiteral("Discriminacao"), QStringLiteral("Consultoria, \"suporte\" & <mensal>")},
                  {QStringLiteral("PrestadorInscricaoMunicipal"), QStringLiteral("12345")},
                  {QStringLiteral("TomadorRazaoSocial"), QStringLiteral("Tomador Ltda")},
                  {QStringLiteral("ValorLiquido"), QStringLiteral("950.00")},
                  {QStringLiteral("Numero"), QStringLiteral("9007199254740993")},
                  {QStringLiteral("Serie"), QStringLiteral("A1")},
                  {QStringLiteral("CodigoVerificacao"), QStringLiteral("AB12-CD34")},
                  {QStringLiteral("DataEmissao"), QStringLiteral("2023-07-15T10:20:30")},
                  {QStringLiteral("Situacao"), QStringLiteral("cancelada")},
                  {QStringLiteral("DataCancelamento"), QStringLiteral("2023-07-20T08:00:00")},
                  {QStringLiteral("ValorServicos"), QStringLiteral("1000.00")},
                  {QStringLiteral("ValorDeducoes"), QStringLiteral("0")},
                  {QStringLiteral("Aliquota"), QStringLiteral("0.05")},
                  {QStringLiteral("ValorIss"), QStringLiteral("50.00")},
                  {QStringLiteral("ItemListaServico"), QStringLiteral("01.07")},
                  {QStringLiteral("TomadorCpfCnpj"), QStringLiteral("12345678909")},
                  {QStringLiteral("PrestadorRazaoSocial"), QStringLiteral("Prestadora S/A")}});
    auto c = componente(nfse, fabrica().company().pfx);
    const QString resposta = consultar(*c, nfse, kMensagem);
    // Compared as one whole string, so element order and escaping count too: the quotes stay as
    // they are, while the ampersand and the angle brackets become entities.
    EXPECT_EQ(resposta, QStringLiteral(
                            "<ListaNotas><Nota><Numero>9007199254740993</Numero><Serie>A1</Serie>"
                            "<CodigoVerificacao>AB12-CD34</CodigoVerificacao>"
                            "<DataEmissao>2023-07-15T10:20:30</DataEmissao><Situacao>cancelada</Situacao>"
                            "<DataCancelamento>2023-07-20T08:00:00</DataCancelamento>"
                            "<ItemListaServico>01.07</ItemListaServico>"
                            "<Discriminacao>Consultoria, \"suporte\" &amp; &lt;mensal&gt;</Discriminacao>"
                            "<Valores><ValorServicos>1000.00</ValorServicos><ValorDeducoes>0</ValorDeducoes>"
                            "<Aliquota>0.05</Aliquota><ValorIss>50.00</ValorIss>"
                            "<ValorLiquido>950.00</ValorLiquido></Valores>"
                            "<Tomador><CpfCnpj>12345678909</CpfCnpj><RazaoSocial>Tomador Ltda</RazaoSocial>"
                            "</Tomador><Prestador><Cnpj>11222333000181</Cnpj>"
                            "<RazaoSocial>Prestadora S/A</RazaoSocial>"
                            "<InscricaoMunicipal>12345</InscricaoMunicipal></Prestador></Nota></ListaNotas>"))
        << resposta.toStdString();

    // A fixture that is not a note is named in a 500 answer, never answered with a note missing.
    const struct {
        const char* chave;
        const char* valor;
        const char* trecho;
    } ruins[] = {
        {"Valor", "10", "campo desconhecido Valor"},
        {"ValorServicos", "10,00", "ValorServicos \"10,00\" não é válido"},
        {"DataEmissao", "15/07/2023", "DataEmissao \"15/07/2023\" não é válido"},
        {"Numero", "15a", "Numero \"15a\" não é válido"},
        {"Situacao", "2", "Situacao \"2\" não é válido"},
        {"TomadorCpfCnpj", "123.456.789-09", "TomadorCpfCnpj \"123.456.789-09\" não é válido"},
    };
    // Each round writes note 2 again with a single bad key, so the message names only that key.
    // Note 1 remains valid, yet the query must fail as a whole. The rows show the form required: a
    // decimal point, an ISO date, a numeric Numero, a word for Situacao and a CPF of digits alone.
    for (const auto& ruim : ruins) {
        SCOPED_TRACE(ruim.chave);
        nfse.addNote(kCnpj, QStringLiteral("2"),
                     {{QStringLiteral("Numero"), QStringLiteral("16")},
                      {QString::fromUtf8(ruim.chave), QString::fromUtf8(ruim.valor)}});
        EXPECT_EQ(consultar(*c, nfse, kMensagem),
                  QStringLiteral("Nota de teste inválida em 2.ini: ") + QString::fromUtf8(ruim.trecho));
        EXPECT_EQ(nfse.requests().last()[QStringLiteral("status")].toInt(), 500);
    }
    // This replaces the last bad note with one whose only key is acceptable, so the absent Numero
    // is what gets reported.
    nfse.addNote(kCnpj, QStringLiteral("2"), {{QStringLiteral("Serie"), QStringLiteral("1")}});
    EXPECT_EQ(consultar(*c, nfse, kMensagem),
              QStringLiteral("Nota de teste inválida em 2.ini: falta o Numero"));
}

TEST_F(TrocaNFSe, ConsultaAchaONumeroEAEmissaoDentroDoPeriodoOuDaFaixa) {
    NfseProcess nfse(fabrica());
    // The issue times lie on the edges of July 2023: notes 5 and 6 hold its first and last second,
    // 12 the second before and 7 the second after. An error of one second at either end changes
    // the result.
    const struct {
        const char* numero;
        const char* emissao;
    } notas[] = {
        {"5", "2023-07-01T00:00:00"},
        {"6", "2023-07-31T23:59:59"},
        {"7", "2023-08-01T00:00:00"},
        {"12", "2023-06-30T23:59:59"},
    };
    for (const auto& n : notas)
        nfse.addNote(kCnpj, QString::fromUtf8(n.numero),
                     {{QStringLiteral("Numero"), QString::fromUtf8(n.numero)},
                      {QStringLiteral("DataEmissao"), QString::fromUtf8(n.emissao)}});
    // Another issuer's notes match every criterion below and are never answered.
    nfse.addNote(QStringLiteral("99888777000166"), QStringLiteral("6"),
                 {{QStringLiteral("Numero"), QStringLiteral("6")},
                  {QStringLiteral("DataEmissao"), QStringLiteral("2023-07-15T10:00:00")}});
    auto c = componente(nfse, fabrica().company().pfx);

    // The dates have no time of day and both ends count as whole days: a DataFinal of 2023-07-31
    // takes in 23:59:59 of that day but not midnight of August 1.
    const QString periodo = QStringLiteral("<PeriodoEmissao><DataInicial>%1</DataInicial>"
                                           "<DataFinal>%2</DataFinal></PeriodoEmissao>");
    const QString faixa = QStringLiteral("<Faixa><NumeroNfseInicial>%1</NumeroNfseInicial>"
                                         "<NumeroNfseFinal>%2</NumeroNfseFinal></Faixa>");
    // The expected numbers stand in the order of the answer, which is that of text, so 12 comes
    // before 5. The range itself compares by value: as text, nothing lies between 6 and 12. When
    // both criteria are given a note must meet both: in the last case 12 is within 6 to 99 but was
    // issued on June 30, and 5 is within the period but below the range.
    const struct {
        const char* nome;
        QString criterio;
        QStringList numeros;
    } casos[] = {
        {"sem critério", QString(), {"12", "5", "6", "7"}},
        {"período de um mês, dias inteiros",
         periodo.arg(QStringLiteral("2023-07-01"), QStringLiteral("2023-07-31")),
         {"5", "6"}},
        {"período de um dia", periodo.arg(QStringLiteral("2023-08-01"), QStringLiteral("2023-08-01")), {"7"}},
        {"período sem notas", periodo.arg(QStringLiteral("2023-09-01"), QStringLiteral("2023-09-30")), {}},
        {"faixa com as pontas", faixa.arg(QStringLiteral("6"), QStringLiteral("12")), {"12", "6", "7"}},
        {"faixa de um número", faixa.arg(QStringLiteral("5"), QStringLiteral("5")), {"5"}},
        {"número só", QStringLiteral("<NumeroNfse>7</NumeroNfse>"), {"7"}},
        {"número que não há", QStringLiteral("<NumeroNfse>8</NumeroNfse>"), {}},
        {"período e faixa juntos",
         periodo.arg(QStringLiteral("2023-07-01"), QStringLiteral("2023-08-31")) +
             faixa.arg(QStringLiteral("6"), QStringLiteral("99")),
         {"6", "7"}},
    };
    // Wants Numero directly after the opening of Nota, so it picks up note numbers and no other
    // element.
    static const QRegularExpression numero(QStringLiteral("<Nota><Numero>(\\d+)</Numero>"));
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const QString resposta = consultar(*c, nfse, mensagemDoEmitente(kCnpj, caso.criterio));
        // A failure text contains no notes and would pass the cases that expect none, so the
        // answer's opening is checked first.
        ASSERT_TRUE(resposta.startsWith(QStringLiteral("<ListaNotas>"))) << resposta.toStdString();
        QStringList achados;
        for (const QRegularExpressionMatch& m : numero.globalMatch(resposta))
            achados << m.captured(1);
        EXPECT_EQ(achados, caso.numeros) << resposta.toStdString();
        EXPECT_FALSE(resposta.contains(QStringLiteral("99888777000166"))) << resposta.toStdString();
    }
}

TEST_F(TrocaNFSe, RespostaLentaEsgotaOTempoServeOsOutrosEParaComOServidor) {
    NfseProcess nfse(fabrica());
    const QString outra = QStringLiteral("99888777000166");
    nfse.addNote(kCnpj, QStringLiteral("1"), {{QStringLiteral("Numero"), QStringLiteral("15")}});
    nfse.addNote(outra, QStringLiteral("1"), {{QStringLiteral("Numero"), QStringLiteral("31")}});
    nfse.scriptAnswer(kCnpj, QStringLiteral("lenta"));
    auto c = componente(nfse, fabrica().company().pfx);
    // One second is enough for the second company's normal answer and short enough to give up on
    // the held one.
    c->Configuracoes().WebServices().SetTimeOut(1000);

    const QString lenta = consultar(*c, nfse, kMensagem);
    EXPECT_TRUE(lenta.startsWith(QStringLiteral("falha: Erro Interno: "))) << lenta.toStdString();
    // While that answer is still held back, another company is answered.
    EXPECT_EQ(consultar(*c, nfse, mensagemDoEmitente(outra, QString())),
              QStringLiteral("<ListaNotas><Nota><Numero>31</Numero><Prestador><Cnpj>99888777000166</Cnpj>"
                             "</Prestador></Nota></ListaNotas>"));
    // The one request on record is the second company's. The held one is recorded only when it
    // ends, which is why it stands at index 1 below although it was sent first.
    ASSERT_EQ(nfse.requests().size(), 1);

    // Stopped, the stand-in cuts the wait short and ends by itself: had it been killed, the held
    // request would never have reached the record.
    nfse.stop();
    const QList<QJsonObject> pedidos = nfse.requests();
    ASSERT_EQ(pedidos.size(), 2);
    EXPECT_TRUE(pedidos[1][QStringLiteral("body")].toString().contains(kCnpj));
    EXPECT_EQ(pedidos[1][QStringLiteral("status")].toInt(), 200);
}

// A query in flight when the work it runs for is asked to stop is abandoned: the stop does not wait
// for the municipality's answer, held here until a guard lets it go, well within the client's own
// time-out, and the query fails as a connection that was cut.
TEST_F(TrocaNFSe, UmaParadaAbandonaAConsultaEmCurso) {
    LiberacaoDeRetencao liberacao(m_dir.file(QStringLiteral("liberar-nfse")));
    NfseProcess nfse(fabrica(), {QStringLiteral("--hold-until"), liberacao.arquivo()});
    nfse.addNote(kCnpj, QStringLiteral("1"), {{QStringLiteral("Numero"), QStringLiteral("15")}});
    auto c = componente(nfse, fabrica().company().pfx);
    c->Configuracoes().WebServices().SetTimeOut(90000);
    QObject dono;
    // Locals are destroyed in reverse order, so this guard goes before the component, the server,
    // dono and liberacao. The background task uses the component and the server by reference, so
    // keep the guard declared after them: an ASSERT that fails returns early and leaves the ending
    // to the destructors.
    const FimDaRetencao fim(liberacao, dono);
    // The task writes this in the background, and the test reads it only after pararTarefasDe has
    // returned.
    auto resposta = std::make_shared<QString>();
    executarEmSegundoPlano(&dono, [&c, &nfse, resposta] { *resposta = consultar(*c, nfse, kMensagem); });
    // The stop must find a query in flight. Without this wait it could come before the request was
    // sent, and the test would show nothing about abandoning one.
    ASSERT_TRUE(esperarAte([&] { return liberacao.chegou(QStringLiteral("/teste/")); }));
    // The limits are staggered: the answer is let go after 30 seconds and the client gives up
    // after 90. A stop that waited for the answer would therefore return after about 30 seconds
    // with liberada() true, and the test would fail instead of hanging.
    liberacao.liberarApos(std::chrono::seconds(30));
    pararTarefasDe(&dono);
    EXPECT_FALSE(liberacao.liberada()) << "the stop waited for the municipality's answer";
    EXPECT_TRUE(resposta->startsWith(QStringLiteral("falha: Erro Interno: "))) << resposta->toStdString();
    // A time-out begins with the same Erro Interno, so this text is what shows that the connection
    // was cut.
    EXPECT_TRUE(resposta->contains(QStringLiteral("Conexão foi abortada"))) << resposta->toStdString();
}

} // namespace
