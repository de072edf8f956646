#pragma once

#include "FiscalNFSeXProviderBase.h"

namespace nfse {

// The base of the providers of the ABRASF 2 messages: the range query ConsultarNfseFaixaEnvio (a
// period query goes out as a range too, without dates) and the services-rendered query
// ConsultarNfseServicoPrestadoEnvio, and the reading of their answers into the component's notes.
// Each provider gives its reader and its web service; the steps of each kind can be refined.
class TFiscalNFSeProviderABRASFv2 : public TFiscalNFSeXProvider {
public:
    using TFiscalNFSeXProvider::TFiscalNFSeXProvider;

    void AssinarConsultaNFSeMsg(TNFSeConsultaNFSeResponse& Response) override;

    // The answer's messages: those whose code holds "L000", and every one of the alert list, go
    // to Alertas; the others with a text to Erros.
    virtual void LerMensagensRetorno(const TFiscalXmlNode& RootNode, TNFSeWebserviceResponse& Response,
                                     const QString& AListTag = QStringLiteral("ListaMensagemRetorno"),
                                     const QString& AMessageTag = QStringLiteral("MensagemRetorno"));

protected:
    void DefinirConfiguracao() override;
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) override;
    void LerRetornoConsultaNFSe(TNFSeConsultaNFSeResponse& Response) override;

    virtual void MontarConsultaNFSePorFaixa(TNFSeConsultaNFSeResponse& Response);
    virtual void GerarDadosConsultaNFSePorFaixa(TNFSeConsultaNFSeResponse& Response,
                                                const TNFSeParamsResponse& Params);
    virtual void AssinarConsultaNFSePorFaixaMsg(TNFSeConsultaNFSeResponse& Response);
    virtual void LerRetornoConsultaNFSePorFaixa(TNFSeConsultaNFSeResponse& Response);

    virtual void MontarConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse& Response);
    virtual void GerarDadosConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse& Response,
                                                       const TNFSeParamsResponse& Params);
    virtual void AssinarConsultaNFSeServicoPrestadoMsg(TNFSeConsultaNFSeResponse& Response);
    virtual void LerRetornoConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse& Response);

    // Reads one returned note into the component's notes and saves it; false when its InfNfse
    // holds no declaration. A note that cannot be read gets its X999 item and is left out.
    bool LerCompNfse(const TFiscalXmlNode& NfseNode, const TFiscalXmlNode& CompNfseNode,
                     TNFSeConsultaNFSeResponse& Response, int posicao);

    TFiscalTipoCampo FpFormatoDataRecebimento = TFiscalTipoCampo::tcDatHor;
    TFiscalTipoCampo FpFormatoDataEmissao = TFiscalTipoCampo::tcDatHor;
    TFiscalTipoCampo FpFormatoDataHora = TFiscalTipoCampo::tcDatHor;

private:
    // The namespace declarations and the two prefixes of a query message.
    TNFSeParamsResponse ParametrosDaMensagem(const TDocElement& elemento);
    void Assinar(TNFSeConsultaNFSeResponse& Response, const TDocElement& elemento);
    void LerRetorno(TNFSeConsultaNFSeResponse& Response);
};

} // namespace nfse
