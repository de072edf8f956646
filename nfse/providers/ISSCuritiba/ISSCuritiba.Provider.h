#pragma once

#include "FiscalNFSeXLerXml_ABRASFv1.h"
#include "FiscalNFSeXProviderABRASFv1.h"
#include "FiscalNFSeXWebservice.h"

#include <memory>

class TFiscalDFe;

namespace nfse {

// Curitiba's service: the ABRASF 1.00 query, unsigned and without prefixes, in the municipality's
// own message namespace.
class TFiscalNFSeProviderISSCuritiba : public TFiscalNFSeProviderABRASFv1 {
public:
    using TFiscalNFSeProviderABRASFv1::TFiscalNFSeProviderABRASFv1;

protected:
    void DefinirConfiguracao() override;
    std::unique_ptr<TNFSeRClass> CriarLeitor() override;
    std::unique_ptr<TFiscalNFSeXWebservice> CriarServicoWeb(TMetodo aMetodo) override;
};

// SOAP 1.2: the message goes unchanged inside ConsultarNfse, the action in the media type only;
// the header record is not sent.
class TFiscalNFSeXWebserviceISSCuritiba : public TFiscalNFSeXWebserviceSoap12 {
public:
    using TFiscalNFSeXWebserviceSoap12::TFiscalNFSeXWebserviceSoap12;

    QByteArray ConsultarNFSe(const QString& ACabecalho, const QString& AMSG) override;
};

class TNFSeR_ISSCuritiba : public TNFSeR_ABRASFv1 {
public:
    using TNFSeR_ABRASFv1::TNFSeR_ABRASFv1;
};

// The factory's constructor of the provider, for every version.
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorISSCuritiba(TFiscalDFe* dono);

} // namespace nfse
