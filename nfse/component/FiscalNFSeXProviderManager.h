#pragma once

#include "FiscalNFSeXConversao.h"

#include <memory>

class TFiscalDFe;

namespace nfse {

class IFiscalNFSeXProvider;

// Turns the component's provider and layout version into a provider object. Each provider's code
// registers its classes here; a provider or version without a registered class gives none.
class TFiscalNFSeXProviderManager {
public:
    using Construtor = std::shared_ptr<IFiscalNFSeXProvider> (*)(TFiscalDFe* dono);

    // A new provider for the component's Configuracoes().Geral() Provedor and Versao; null when the
    // table has no class for them. Exceptions of the provider's construction pass to the caller.
    static std::shared_ptr<IFiscalNFSeXProvider> GetProvider(TFiscalDFe* FiscalNFSe);

    // The class of a provider whose one class serves every version. Returns the one it replaces.
    static Construtor Registrar(TnfseProvedor provedor, Construtor construtor);
    // The class of one version of a provider whose classes depend on the version. A version the
    // provider's row does not list is refused (false): it always gives no provider.
    static bool Registrar(TnfseProvedor provedor, TVersaoNFSe versao, Construtor construtor);
    // Whether the provider's row lists its classes by version.
    static bool PorVersao(TnfseProvedor provedor);
};

} // namespace nfse
