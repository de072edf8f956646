#pragma once

#include "FiscalNFSeXLerXml_ABRASFv1.h"
#include "FiscalNFSeXProviderABRASFv1.h"
#include "FiscalNFSeXWebservice.h"

#include <memory>

class TFiscalDFe;

namespace nfse {

// Belo Horizonte's service: the ABRASF 1.00 notes asked for by a range of numbers in the service's
// ConsultarNfseFaixaEnvio (operation ConsultarNfsePorFaixa), or for a period in ABRASF's
// ConsultarNfseEnvio (operation ConsultarNfse); both sent as CDATA inside a ws: request.
class TFiscalNFSeProviderBHISS : public TFiscalNFSeProviderABRASFv1 {
public:
    using TFiscalNFSeProviderABRASFv1::TFiscalNFSeProviderABRASFv1;

protected:
    void DefinirConfiguracao() override;
    std::unique_ptr<TNFSeRClass> CriarLeitor() override;
    std::unique_ptr<TFiscalNFSeXWebservice> CriarServicoWeb(TMetodo aMetodo) override;
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) override;
};

class TFiscalNFSeXWebserviceBHISS : public TFiscalNFSeXWebserviceSoap11 {
public:
    using TFiscalNFSeXWebserviceSoap11::TFiscalNFSeXWebserviceSoap11;

    QByteArray ConsultarNFSe(const QString& ACabecalho, const QString& AMSG) override;
    QByteArray ConsultarNFSePorFaixa(const QString& ACabecalho, const QString& AMSG) override;

private:
    // One operation of the service: its request element and SOAP action are named after it.
    QByteArray Consultar(const QString& operacao, const QString& resposta, const QString& ACabecalho,
                         const QString& AMSG);
};

class TNFSeR_BHISS : public TNFSeR_ABRASFv1 {
public:
    using TNFSeR_ABRASFv1::TNFSeR_ABRASFv1;

    // The service writes a stray "&>" in some texts: it reads as a blank.
    QString TratarXml(const QString& aXml) override;
};

// The factory's constructor of the provider, for every version.
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorBHISS(TFiscalDFe* dono);

} // namespace nfse
