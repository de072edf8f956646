/*
 * Queries notes from Fortaleza's service by wrapping Ginfes version 3 messages in the
 * municipality's own SOAP 1.1 operation. The provider lays the Ginfes data over the ABRASF 1
 * configuration and creates the reader and the web service. The web service builds the call and
 * passes the answer through a line-break replacement twice, before and after the inner document is
 * cut out.
 */
#include "ISSFortaleza.Provider.h"

#include "FiscalDFe.h"
#include "FiscalNFSeXConteudo.h"
#include "Ginfes.Provider.h"
#include "NFSeNamespaces.h"

namespace nfse {

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorISSFortaleza(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderISSFortaleza>(dono);
}

void TFiscalNFSeProviderISSFortaleza::DefinirConfiguracao() {
    // The base goes first, so the values set below override its defaults.
    TFiscalNFSeProviderABRASFv1::DefinirConfiguracao();
    ConfigGeral().QuebradeLinha = QStringLiteral(";");
    DefinirDadosGinfesV3(ConfigMsgDados(), ConfigAssinar(), ConfigSchemas());
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderISSFortaleza::CriarLeitor() {
    return std::make_unique<TNFSeR_ISSFortaleza>(*this);
}

std::unique_ptr<TFiscalNFSeXWebservice> TFiscalNFSeProviderISSFortaleza::CriarServicoWeb(TMetodo aMetodo) {
    return std::make_unique<TFiscalNFSeXWebserviceISSFortaleza>(
        AOwner, aMetodo, UrlObrigatoria(aMetodo), QStringLiteral("POST"), QStringLiteral("text/xml"));
}

QString TFiscalNFSeXWebserviceISSFortaleza::NameSpace() const {
    // Code 2 selects homologation; without a configuration the production namespace is used.
    const bool homologacao = FPConfiguracoes && FPConfiguracoes->WebServices().AmbienteCodigo() == 2;
    return QStringLiteral(" xmlns:ns1=\"") +
           QLatin1String(homologacao ? ns::IssFortalezaHomologacao : ns::IssFortalezaProducao) + u'"';
}

QByteArray TFiscalNFSeXWebserviceISSFortaleza::ConsultarNFSe(const QString& ACabecalho, const QString& AMSG) {
    // Executar saves FPMsgOrig as the copy of the message and picks .xml or .json by it, so it is
    // set first.
    FPMsgOrig = AMSG;
    const QString corpo = QStringLiteral("<ns1:ConsultarNfseV3") + NameSpace() +
                          QStringLiteral("><Cabecalho>") + EscaparMarcacao(ACabecalho) +
                          QStringLiteral("</Cabecalho><ConsultarNfseEnvio>") + EscaparMarcacao(AMSG) +
                          QStringLiteral("</ConsultarNfseEnvio></ns1:ConsultarNfseV3>");
    // ExtrairRetorno goes down one level for each name: the first finds the element holding the
    // escaped text, the second the root of the document inside it.
    return Executar(QString(), corpo,
                    {QStringLiteral("ConsultarNfseResposta"), QStringLiteral("ConsultarNfseResposta")}, {});
}

// The answer is decoded by the encoding it declares (the service sends Windows-1252 or UTF-8), its
// escaped document unwrapped once by the transport.
QString TFiscalNFSeXWebserviceISSFortaleza::TratarXmlRetornado(const QByteArray& aXML) {
    return TrocarQuebrasBr(TFiscalNFSeXWebserviceSoap11::TratarXmlRetornado(aXML));
}

QByteArray TFiscalNFSeXWebserviceISSFortaleza::ExtrairRetorno(const QByteArray& ARetorno,
                                                              const QStringList& responseTag) {
    // The base calls the TratarXmlRetornado above on the whole answer, so this pass sees the
    // extracted part.
    return TrocarQuebrasBrEscapadas(TFiscalNFSeXWebserviceSoap11::ExtrairRetorno(ARetorno, responseTag));
}

} // namespace nfse
