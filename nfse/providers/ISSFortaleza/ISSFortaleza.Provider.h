#pragma once

#include "FiscalNFSeXLerXml_ABRASFv1.h"
#include "FiscalNFSeXProviderABRASFv1.h"
#include "FiscalNFSeXWebservice.h"

#include <memory>

class TFiscalDFe;

namespace nfse {

// Fortaleza's service: Ginfes' version 3 messages, signed, behind the municipality's own SOAP
// service.
class TFiscalNFSeProviderISSFortaleza : public TFiscalNFSeProviderABRASFv1 {
public:
    using TFiscalNFSeProviderABRASFv1::TFiscalNFSeProviderABRASFv1;

protected:
    void DefinirConfiguracao() override;
    std::unique_ptr<TNFSeRClass> CriarLeitor() override;
    std::unique_ptr<TFiscalNFSeXWebservice> CriarServicoWeb(TMetodo aMetodo) override;
};

// The header and the message travel as escaped text in Cabecalho and ConsultarNfseEnvio of
// ns1:ConsultarNfseV3; the answer comes back escaped inside ConsultarNfseResposta.
class TFiscalNFSeXWebserviceISSFortaleza : public TFiscalNFSeXWebserviceSoap11 {
public:
    using TFiscalNFSeXWebserviceSoap11::TFiscalNFSeXWebserviceSoap11;

    // " xmlns:ns1=" and the service namespace of the component's environment, quoted.
    QString NameSpace() const;

    QByteArray ConsultarNFSe(const QString& ACabecalho, const QString& AMSG) override;
    QByteArray ExtrairRetorno(const QByteArray& ARetorno, const QStringList& responseTag) override;

protected:
    QString TratarXmlRetornado(const QByteArray& aXML) override;
};

class TNFSeR_ISSFortaleza : public TNFSeR_ABRASFv1 {
public:
    using TNFSeR_ABRASFv1::TNFSeR_ABRASFv1;
};

// The factory's constructor of the provider, for every version.
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorISSFortaleza(TFiscalDFe* dono);

} // namespace nfse
