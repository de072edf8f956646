#include "fintelISS.Provider.h"

#include "FiscalDFe.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXConteudo.h"
#include "NFSeNamespaces.h"

#include <QRegularExpression>

namespace nfse {

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorfintelISS200(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderfintelISS200>(dono);
}

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorfintelISS202(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderfintelISS202>(dono);
}

void TFiscalNFSeProviderfintelISS200::DefinirConfiguracao() {
    TFiscalNFSeProviderABRASFv2::DefinirConfiguracao();
    TConfigAssinar& a = ConfigAssinar();
    a.Rps = true;
    a.LoteRps = true;
    a.CancelarNFSe = true;
    a.RpsGerarNFSe = true;
    TConfigWebServices& w = ConfigWebServices();
    // Layout 2.00 municipalities receive the messages of version 2.02 too.
    w.VersaoDados = QStringLiteral("2.02");
    w.VersaoAtrib = QStringLiteral("2.02");
    w.AtribVerLote = QStringLiteral("versao");
    DefinirNameSpace(QLatin1String(ns::AbrasfV2));
    ConfigMsgDados().DadosCabecalho = GerarCabecalhoPadrao(QString());
    DefinirNomesSchemas(QStringLiteral("nfseV202.xsd"));
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderfintelISS200::CriarLeitor() {
    return std::make_unique<TNFSeR_fintelISS200>(*this);
}

std::unique_ptr<TFiscalNFSeXWebservice> TFiscalNFSeProviderfintelISS200::CriarServicoWeb(TMetodo aMetodo) {
    return std::make_unique<TFiscalNFSeXWebservicefintelISS200>(
        AOwner, aMetodo, UrlObrigatoria(aMetodo), QStringLiteral("POST"), QStringLiteral("text/xml"));
}

QString TFiscalNFSeProviderfintelISS200::GetSchemaPath() {
    return TFiscalNFSeProviderABRASFv2::GetSchemaPath() + ConfigGeral().CodIBGE + u'/';
}

void TFiscalNFSeProviderfintelISS202::DefinirConfiguracao() {
    TFiscalNFSeProviderfintelISS200::DefinirConfiguracao();
    ConfigGeral().DetalharServico = true;
    TConfigAssinar& a = ConfigAssinar();
    a.Rps = false;
    a.LoteRps = true;
    a.CancelarNFSe = true;
    a.RpsGerarNFSe = true;
    TConfigWebServices& w = ConfigWebServices();
    w.VersaoDados = QStringLiteral("2.02");
    w.VersaoAtrib = QStringLiteral("2.02");
    w.AtribVerLote.clear();
    // The production namespace serves homologation too: the municipality has one schema.
    const QString municipio = w.Producao.XMLNameSpace;
    ConfigMsgDados().XmlRps.xmlns = municipio;
    DefinirNameSpace(municipio);
    ConfigMsgDados().DadosCabecalho = GerarCabecalhoPadrao(municipio);
    DefinirNomesSchemas(QStringLiteral("nfseV202.xsd"));
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderfintelISS202::CriarLeitor() {
    return std::make_unique<TNFSeR_fintelISS202>(*this);
}

QByteArray TFiscalNFSeXWebservicefintelISS200::Enviar(const char* operacao, const char* resposta,
                                                      const QString& ACabecalho, const QString& AMSG) {
    FPMsgOrig = AMSG;
    const QString servico = QLatin1String(ns::FintelIssServico);
    const QString op = QStringLiteral("web:") + QLatin1String(operacao);
    const QString corpo = u'<' + op + QStringLiteral("><web:cabecalho>") + EscaparMarcacao(ACabecalho) +
                          QStringLiteral("</web:cabecalho><web:xml>") + EscaparMarcacao(AMSG) +
                          QStringLiteral("</web:xml></") + op + u'>';
    return Executar(servico + u'/' + QLatin1String(operacao), corpo,
                    {QLatin1String(operacao) + QStringLiteral("Result"), QLatin1String(resposta)},
                    {QStringLiteral("xmlns:web=\"") + servico + u'"'});
}

QByteArray TFiscalNFSeXWebservicefintelISS200::ConsultarNFSePorFaixa(const QString& ACabecalho,
                                                                     const QString& AMSG) {
    return Enviar("ConsultarNfseFaixa", "ConsultarNfseFaixaResposta", ACabecalho, AMSG);
}

QByteArray TFiscalNFSeXWebservicefintelISS200::ConsultarNFSeServicoPrestado(const QString& ACabecalho,
                                                                            const QString& AMSG) {
    return Enviar("ConsultarNfseServicoPrestado", "ConsultarNfseServicoPrestadoResposta", ACabecalho, AMSG);
}

namespace {

// The service marks absent values with xsi:nil: each goes with the blank before it, so the reader
// sees an absent value as an empty one.
QString semNil(QString texto) {
    static const QRegularExpression nil(QStringLiteral(R"re(\s+xsi:nil\s*=\s*["']true["'])re"));
    return texto.remove(nil);
}

} // namespace

QString TFiscalNFSeXWebservicefintelISS200::TratarXmlRetornado(const QByteArray& aXML) {
    return semNil(TFiscalNFSeXWebserviceSoap11::TratarXmlRetornado(aXML));
}

// The answer escaped inside the Result element is only markup once it is extracted: its marks go
// then.
QByteArray TFiscalNFSeXWebservicefintelISS200::ExtrairRetorno(const QByteArray& ARetorno,
                                                              const QStringList& responseTag) {
    return semNil(QString::fromUtf8(TFiscalNFSeXWebserviceSoap11::ExtrairRetorno(ARetorno, responseTag)))
        .toUtf8();
}

} // namespace nfse
