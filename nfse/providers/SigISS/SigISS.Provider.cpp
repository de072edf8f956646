/*
 * Sets up two providers whose query step just records an error in the response. Both layouts reach
 * that step through one helper, and the 1.03 provider inherits its configuration and reader from
 * the 1.00 one. The reader throws if it is ever asked to read.
 */
#include "SigISS.Provider.h"
#include "MontagemProvedor.h"

#include "FiscalDFeException.h"
#include "NFSeNamespaces.h"

namespace nfse {

namespace {

// The query by period needs a note number; the query of one note by number is not offered, so
// whatever the number nothing is sent.
void consultaSemEnvio(TNFSeConsultaNFSeResponse& Response) {
    // An empty initial number gives X108 and returns; a number such as 15 gives X001. The return
    // keeps the response from carrying both errors.
    if (Response.InfConsultaNFSe().NumeroIniNFSe.isEmpty()) {
        adicionarErro(Response, QStringLiteral("X108"), QStringLiteral("Número da NFSe não informado."));
        return;
    }
    adicionarErro(Response, QStringLiteral("X001"),
                  QStringLiteral("Serviço não implementado pelo Provedor."));
}

// No SigISS answer is ever read.
class TNFSeR_SigISS : public TNFSeRClass {
public:
    using TNFSeRClass::TNFSeRClass;
    // Throws instead of returning false, so a call that gets here cannot pass for a note that
    // failed to read.
    bool LerXml() override {
        throw EFiscalDFeException(QStringLiteral("TNFSeR_SigISS.LerXml, não implementado"));
    }
};

} // namespace

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorSigISS(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderSigISS>(dono);
}

std::shared_ptr<IFiscalNFSeXProvider> CriarProvedorSigISS103(TFiscalDFe* dono) {
    return TFiscalNFSeXProvider::Criar<TFiscalNFSeProviderSigISS103>(dono);
}

void TFiscalNFSeProviderSigISS::DefinirConfiguracao() {
    // The base goes first, so the one-RPS limit and the disabled schema validation override its
    // defaults.
    TFiscalNFSeProviderProprio::DefinirConfiguracao();
    ConfigGeral().ModoEnvio = TmodoEnvio::meUnitario;
    ConfigGeral().NumMaxRpsEnviar = 1;
    DefinirNameSpace(QLatin1String(ns::SigIssServico));
    ConfigSchemas().Validar = false;
}

void TFiscalNFSeProviderSigISS::MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    consultaSemEnvio(Response);
}

std::unique_ptr<TNFSeRClass> TFiscalNFSeProviderSigISS::CriarLeitor() {
    return std::make_unique<TNFSeR_SigISS>(*this);
}

void TFiscalNFSeProviderSigISS103::MontarConsultaNFSe(TNFSeConsultaNFSeResponse& Response) {
    consultaSemEnvio(Response);
}

} // namespace nfse
