#pragma once

#include "FiscalNFSeXProviderBase.h"

namespace nfse {

// The base of the providers of the ABRASF 1.00 messages: the query ConsultarNfseEnvio and the
// reading of its answer's messages and ListaNfse into the component's notes. Each provider gives
// its reader and its web service.
class TFiscalNFSeProviderABRASFv1 : public TFiscalNFSeXProvider {
public:
    using TFiscalNFSeXProvider::TFiscalNFSeXProvider;

    // Every message of the answer with a text, as an error item.
    virtual void LerMensagensRetorno(const TFiscalXmlNode& RootNode, TNFSeWebserviceResponse& Response,
                                     const QString& AListTag = QStringLiteral("ListaMensagemRetorno"),
                                     const QString& AMessageTag = QStringLiteral("MensagemRetorno"));

protected:
    void DefinirConfiguracao() override;
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) override;
    virtual void GerarDadosConsultaNFSe(TNFSeConsultaNFSeResponse& Response,
                                        const TNFSeParamsResponse& Params);
    void LerRetornoConsultaNFSe(TNFSeConsultaNFSeResponse& Response) override;

    // Reads one returned note; false when the entry holds no Nfse with an InfNfse.
    bool LerCompNfse(const TFiscalXmlNode& ANode, const TFiscalXmlNode& ANodeArray,
                     TNFSeConsultaNFSeResponse& Response, int posicao);

    // Whether the query kind has no message in this layout: X001 then, and nothing is sent.
    bool RecusarTipoConsulta(TNFSeConsultaNFSeResponse& Response);

    TFiscalTipoCampo FpFormatoDataRecebimento = TFiscalTipoCampo::tcDatHor;
    TFiscalTipoCampo FpFormatoDataEmissao = TFiscalTipoCampo::tcDatHor;
    TFiscalTipoCampo FpFormatoDataHora = TFiscalTipoCampo::tcDatHor;
};

} // namespace nfse
