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

QString TFiscalNFSeXWebservicefintelISS200::TratarXmlRetornado(const QByteArray& aXML) {
    // The service marks absent values with xsi:nil, whose prefix the answer declares only on the
    // envelope; they go, with the blank before them, so the document reads on its own.
    static const QRegularExpression nil(QStringLiteral(R"(\s+xsi:nil\s*=\s*["']true["'])"));
    QString s = TFiscalNFSeXWebserviceSoap11::TratarXmlRetornado(aXML);
    s.remove(nil);
    return s;
}

} // namespace nfse
