#include "CertificateFactory.h"
#include "FiscalDFeException.h"
#include "FiscalNFSeX.h"
#include "FiscalNFSeXProviderBase.h"
#include "FiscalNFSeXProviderManager.h"
#include "FiscalNFSeXWebservice.h"
#include "NfseProcess.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace nfse;

const CertificateFactory& fabrica() {
    static const CertificateFactory f;
    return f;
}

class ProvedorTroca : public TFiscalNFSeXProvider {
public:
    using TFiscalNFSeXProvider::TFiscalNFSeXProvider;
    void ConsultaNFSe() override {}

protected:
    std::unique_ptr<TNFSeRClass> CriarLeitor() override { return nullptr; }
};

std::shared_ptr<IFiscalNFSeXProvider> criarTroca(TFiscalDFe* d) {
    return TFiscalNFSeXProvider::Criar<ProvedorTroca>(d);
}

// The teste dialect's operation: the message is the body.
template <typename Base>
class ServicoTeste : public Base {
public:
    using Base::Base;
    QByteArray ConsultarNFSe(const QString&, const QString& AMSG) override {
        this->FPMsgOrig = AMSG;
        return this->Executar(QStringLiteral("urn:teste/ConsultarNFSe"), AMSG, {QStringLiteral("ListaNotas")},
                              {});
    }
};

constexpr int kMunicipio = 9990001;
const QString kCnpj = QStringLiteral("11222333000181");
const QString kMensagem = QStringLiteral("<Consulta><Cnpj>") + kCnpj + QStringLiteral("</Cnpj></Consulta>");

class TrocaNFSe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TFiscalNFSeXProviderManager::Registrar(TnfseProvedor::proGinfes, &criarTroca);
    }

    std::unique_ptr<TFiscalNFSeX> componente(const NfseProcess& nfse, const QByteArray& pfx,
                                             bool comCertificado = true) {
        auto c = std::make_unique<TFiscalNFSeX>();
        c->Configuracoes().Arquivos().SetIniServicos(nfse.writeTable(
            {{kMunicipio, QStringLiteral("Teste")}}, QStringLiteral("Ginfes"), QStringLiteral("teste")));
        c->Configuracoes().Arquivos().SetPathSalvar(m_dir.path());
        c->Configuracoes().WebServices().Salvar = true;
        c->Configuracoes().WebServices().SetTimeOut(5000);
        c->Configuracoes().WebServices().SetArquivoCA(nfse.caFile());
        c->Configuracoes().Geral().SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
        c->Configuracoes().Geral().SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
        if (comCertificado) {
            c->Configuracoes().Certificados().SetDadosPFX(pfx);
            c->Configuracoes().Certificados().SetSenha(QStringLiteral("1234"));
        }
        c->Configuracoes().Geral().SetCodigoMunicipio(kMunicipio);
        return c;
    }

    QStringList arquivos() const { return QDir(m_dir.path()).entryList(QDir::Files, QDir::Name); }

    TempDir m_dir;
};

TEST_F(TrocaNFSe, Soap11ESoap12ComoRecebidos) {
    NfseProcess nfse(fabrica());
    nfse.addNote(kCnpj, QStringLiteral("1"), {{QStringLiteral("Numero"), QStringLiteral("15")}});
    auto c = componente(nfse, fabrica().company().pfx);
    const QString url = nfse.url(QStringLiteral("/teste/%1").arg(kMunicipio));

    ServicoTeste<TFiscalNFSeXWebserviceSoap11> s11(c.get(), TMetodo::tmConsultarNFSe, url,
                                                   QStringLiteral("POST"));
    s11.SetPrefixo(QStringLiteral("1.5"));
    EXPECT_EQ(s11.ConsultarNFSe(QString(), kMensagem),
              QByteArray("<ListaNotas><Nota><Numero>15</Numero></Nota></ListaNotas>"));
    ServicoTeste<TFiscalNFSeXWebserviceSoap12> s12(c.get(), TMetodo::tmConsultarNFSe, url,
                                                   QStringLiteral("POST"));
    s12.SetPrefixo(QStringLiteral("16"));
    s12.ConsultarNFSe(QString(), kMensagem);

    const QList<QJsonObject> pedidos = nfse.requests();
    ASSERT_EQ(pedidos.size(), 2);
    const QJsonObject h11 = pedidos[0][QStringLiteral("headers")].toObject();
    EXPECT_EQ(pedidos[0][QStringLiteral("body")].toString().toUtf8(), s11.Envio());
    EXPECT_TRUE(h11[QStringLiteral("Content-Type")].toString().startsWith(QStringLiteral("text/xml")));
    EXPECT_EQ(h11[QStringLiteral("SOAPAction")].toString(), QStringLiteral("urn:teste/ConsultarNFSe"));
    EXPECT_FALSE(pedidos[0][QStringLiteral("client")].toString().isEmpty());
    const QJsonObject h12 = pedidos[1][QStringLiteral("headers")].toObject();
    EXPECT_TRUE(h12[QStringLiteral("Content-Type")].toString().startsWith(
        QStringLiteral("application/soap+xml;action=\"urn:teste/ConsultarNFSe\"")));
    EXPECT_FALSE(h12.contains(QStringLiteral("SOAPAction")));

    EXPECT_EQ(
        arquivos(),
        (QStringList{QStringLiteral("15-con-nfse-soap.xml"), QStringLiteral("15-con-nfse.xml"),
                     QStringLiteral("15-lista-nfse-con-soap.xml"), QStringLiteral("15-lista-nfse-con.xml"),
                     QStringLiteral("16-con-nfse-soap.xml"), QStringLiteral("16-con-nfse.xml"),
                     QStringLiteral("16-lista-nfse-con-soap.xml"), QStringLiteral("16-lista-nfse-con.xml")}));
}

TEST_F(TrocaNFSe, FalhasDaTroca) {
    struct Caso {
        const char* nome;
        QStringList argumentos;
        bool semCertificado;
        const char* trecho; // in the message, or in the result when `resultado`
        bool resultado;
        int arquivos; // exchange files left
        bool expirado = false;
        int tempoLimite = 5000;
    };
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
    opcoes.daysAfter = -1;
    const QByteArray vencido = fabrica().issue(opcoes, "1234").pfx;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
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
        try {
            texto = QString::fromUtf8(ws.ConsultarNFSe(QString(), kMensagem));
            EXPECT_TRUE(caso.resultado) << texto.toStdString();
        } catch (const std::exception& e) {
            texto = mensagemDe(e);
            EXPECT_FALSE(caso.resultado) << texto.toStdString();
        }
        EXPECT_TRUE(texto.contains(QString::fromUtf8(caso.trecho))) << texto.toStdString();
        EXPECT_EQ(QDir(pasta.path()).entryList(QDir::Files).size(), caso.arquivos) << texto.toStdString();
        if (caso.semCertificado) {
            const QList<QJsonObject> pedidos = nfse.requests();
            ASSERT_EQ(pedidos.size(), 1);
            EXPECT_EQ(pedidos[0][QStringLiteral("status")].toInt(), 403);
            EXPECT_TRUE(pedidos[0][QStringLiteral("client")].toString().isEmpty());
        }
    }
}

TEST_F(TrocaNFSe, RespostasRoteirizadasPorEmpresa) {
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
    nfse.addNote(kCnpj, QStringLiteral("1"), {{QStringLiteral("Numero"), QStringLiteral("15")}});
    auto c = componente(nfse, fabrica().company().pfx);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.modo);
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

TEST_F(TrocaNFSe, PortaFechada) {
    NfseProcess nfse(fabrica());
    auto c = componente(nfse, fabrica().company().pfx);
    ServicoTeste<TFiscalNFSeXWebserviceSoap11> ws(c.get(), TMetodo::tmConsultarNFSe,
                                                  QStringLiteral("https://127.0.0.1:1/teste/1"),
                                                  QStringLiteral("POST"));
    try {
        ws.ConsultarNFSe(QString(), kMensagem);
        ADD_FAILURE();
    } catch (const EFiscalDFeException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Erro Interno: "))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("URL: https://127.0.0.1:1/teste/1")));
    }
}

} // namespace
