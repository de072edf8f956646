/*
 * Supplies the three parts in which Curitiba differs from the general ABRASF 1.00 provider: the
 * configuration, the reader of notes and the web service. The provider creates the service for one
 * method at a time, with the address that method needs, and the service wraps the finished query
 * message and sends it.
 */
#include "ISSCuritiba.Provider.h"

#include "FiscalDFe.h"
#include "NFSeNamespaces.h"

namespace nfse {

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorISSCuritiba(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderISSCuritiba>(dono);
}

// The inherited configuration goes first, so the values set here are laid over it and have the
// last word.
void TFiscalNFSeProviderISSCuritiba::DefinirConfiguracao() {
    TFiscalNFSeProviderABRASFv1::DefinirConfiguracao();
    ConfigGeral().Identificador = QStringLiteral("id");
    // The header record keeps the ABRASF namespace it was built with; the service does not read it.
    DefinirNameSpace(QLatin1String(ns::IssCuritibaMensagens));
    ConfigAssinar().LoteRps = true;
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderISSCuritiba::CriarLeitor() {
    return std::make_unique<TNFSeR_ISSCuritiba>(*this);
}

std::unique_ptr<TFiscalNFSeXWebservice> TFiscalNFSeProviderISSCuritiba::CriarServicoWeb(TMetodo aMetodo) {
    return std::make_unique<TFiscalNFSeXWebserviceISSCuritiba>(AOwner, aMetodo, UrlObrigatoria(aMetodo),
                                                               QStringLiteral("POST"),
                                                               QStringLiteral("application/soap+xml"));
}

QByteArray TFiscalNFSeXWebserviceISSCuritiba::ConsultarNFSe(const QString&, const QString& AMSG) {
    FPMsgOrig = AMSG;
    // One constant serves as default namespace of ConsultarNfse and as the start of the action.
    // The two parts are joined with nothing between them, so a separator has to be part of the
    // constant.
    const QString servico = QLatin1String(ns::IssCuritibaServico);
    const QString corpo = QStringLiteral("<ConsultarNfse xmlns=\"") + servico + QStringLiteral("\">") + AMSG +
                          QStringLiteral("</ConsultarNfse>");
    return Executar(servico + QStringLiteral("ConsultarNfse"), corpo, {QStringLiteral("ConsultarNfseResult")},
                    {});
}

} // namespace nfse
