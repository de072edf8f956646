#pragma once

#include "FiscalNFSeXProviderBase.h"
#include "FiscalNFSeXWebservice.h"

#include <memory>

class TFiscalDFe;

namespace nfse {

// ISSDSF's own layout: the period query as a signed ReqConsultaNotas with a Cabecalho record
// (the municipality as its TOM code), sent as CDATA to the service's consultarNota, and the notes
// of the RetornoConsultaNotas answer read with TNFSeR_ISSDSF.
class TFiscalNFSeProviderISSDSF : public TFiscalNFSeProviderProprio {
public:
    using TFiscalNFSeProviderProprio::TFiscalNFSeProviderProprio;

    // The service's errors (with the RPS they concern as the correction) and then its alerts.
    void LerMensagens(const TFiscalXmlNode& RootNode, TNFSeWebserviceResponse& Response,
                      const QString& AListTag, const QString& AMessageTag) override;

protected:
    void DefinirConfiguracao() override;
    std::unique_ptr<TNFSeRClass> CriarLeitor() override;
    std::unique_ptr<TFiscalNFSeXWebservice> CriarServicoWeb(TMetodo aMetodo) override;
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) override;
    void LerRetornoConsultaNFSe(TNFSeConsultaNFSeResponse& Response) override;

private:
    static QString LerNumeroRps(const TFiscalXmlNode& ANode);
    static QString LerNumeroNFSe(const TFiscalXmlNode& ANode);
};

// The service's SOAP 1.1 operations: the message goes as CDATA in mensagemXml inside the lot:
// operation element, `lot` being the municipality's namespace for the environment.
class TFiscalNFSeXWebserviceISSDSF : public TFiscalNFSeXWebserviceSoap11 {
public:
    TFiscalNFSeXWebserviceISSDSF(TFiscalDFe* AOwner, TMetodo AMetodo, const QString& AURL,
                                 const QString& AMethod, const QString& ANameSpaceServico);

    // The declaration of `lot`.
    QString NameSpace() const;

    QByteArray ConsultarNFSe(const QString& ACabecalho, const QString& AMSG) override;

private:
    QString FNameSpaceServico;
};

// The factory's constructor of the provider, for every version.
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorISSDSF(TFiscalDFe* dono);

} // namespace nfse
