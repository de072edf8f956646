#pragma once

#include "FiscalNFSeXProviderBase.h"

#include <memory>

class TFiscalDFe;

namespace nfse {

// SigISS (layout 1.00): its query names one note by number, so a query without a number ends at
// once with X108 and nothing is signed, validated or sent.
class TFiscalNFSeProviderSigISS : public TFiscalNFSeProviderProprio {
public:
    using TFiscalNFSeProviderProprio::TFiscalNFSeProviderProprio;

protected:
    void DefinirConfiguracao() override;
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) override;
    std::unique_ptr<TNFSeRClass> CriarLeitor() override;
};

// SigISS layout 1.03: the same query step; the service's user and password never reach a message.
class TFiscalNFSeProviderSigISS103 : public TFiscalNFSeProviderSigISS {
public:
    using TFiscalNFSeProviderSigISS::TFiscalNFSeProviderSigISS;

protected:
    void MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) override;
};

// The factory's constructors, for versions 1.00 and 1.03.
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorSigISS(TFiscalDFe* dono);
std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorSigISS103(TFiscalDFe* dono);

} // namespace nfse
