/*
 * Keeps one process-wide table from a provider, and for some providers also a layout version, to
 * the function that creates its provider object. The table is built with its first classes on
 * first use; the two Registrar forms then add or replace creators, and GetProvider reads the
 * component's configuration, picks a creator and calls it. One mutex covers the creator pointers,
 * which registration and lookup share, while the kind of a row and its listed versions stay as
 * they were built.
 */
#include "FiscalNFSeXProviderManager.h"

#include "BHISS.Provider.h"
#include "Betha.Provider.h"
#include "FiscalNFSeXConfiguracoes.h"
#include "FiscalNFSeXProviderBase.h"
#include "Ginfes.Provider.h"
#include "ISSCuritiba.Provider.h"
#include "ISSDSF.Provider.h"
#include "ISSFortaleza.Provider.h"
#include "SigISS.Provider.h"
#include "fintelISS.Provider.h"

#include "FiscalDFe.h"

#include <array>
#include <initializer_list>
#include <mutex>

namespace nfse {

namespace {

// The list macro expands to one "+1" per entry, so three entries would give 0+1+1+1 = 3 and the
// table grows with the list.
constexpr int kProvedores = 0
#define TARVELIN_NFSE_CONTAR(nome) +1
    TARVELIN_NFSE_PROVEDORES(TARVELIN_NFSE_CONTAR)
#undef TARVELIN_NFSE_CONTAR
    ;
// Version values index the arrays directly, so a version placed after ve204 is refused by valido
// until this bound moves.
constexpr int kVersoes = static_cast<int>(TVersaoNFSe::ve204) + 1;

// One row per provider: a plain row keeps one class for every version; a versioned row keeps one
// class per version it lists, and every other version stays without a class.
struct Linha {
    bool porVersao = false;
    // Kept apart from porVersaoDe so that a listed version still waiting for its class differs
    // from one that can't be given a class at all.
    std::array<bool, kVersoes> listada{};
    TFiscalNFSeXProviderManager::Construtor unico = nullptr;
    std::array<TFiscalNFSeXProviderManager::Construtor, kVersoes> porVersaoDe{};
};

using Tabela = std::array<Linha, kProvedores>;

// Marks the row and its versions but sets no creator: a listed version gives no provider until its
// porVersaoDe entry is filled.
void versionar(Tabela& t, TnfseProvedor p, std::initializer_list<TVersaoNFSe> versoes) {
    Linha& l = t[static_cast<int>(p)];
    l.porVersao = true;
    for (TVersaoNFSe v : versoes)
        l.listada[static_cast<int>(v)] = true;
}

Tabela montarTabela() {
    using P = TnfseProvedor;
    using V = TVersaoNFSe;
    // The braces zero the table, so a provider not named below keeps a plain row with a null
    // creator, which the one-class Registrar can fill.
    Tabela t{};
    t[static_cast<int>(P::proBHISS)].unico = &CriarProvedorBHISS;
    t[static_cast<int>(P::proISSDSF)].unico = &CriarProvedorISSDSF;
    t[static_cast<int>(P::proGinfes)].unico = &CriarProvedorGinfes;
    t[static_cast<int>(P::proISSCuritiba)].unico = &CriarProvedorISSCuritiba;
    t[static_cast<int>(P::proISSFortaleza)].unico = &CriarProvedorISSFortaleza;
    versionar(t, P::proBetha, {V::ve100, V::ve202});
    versionar(t, P::profintelISS, {V::ve200, V::ve202});
    t[static_cast<int>(P::proBetha)].porVersaoDe[static_cast<int>(V::ve100)] = &CriarProvedorBetha;
    t[static_cast<int>(P::proBetha)].porVersaoDe[static_cast<int>(V::ve202)] = &CriarProvedorBetha202;
    t[static_cast<int>(P::profintelISS)].porVersaoDe[static_cast<int>(V::ve200)] = &CriarProvedorfintelISS200;
    t[static_cast<int>(P::profintelISS)].porVersaoDe[static_cast<int>(V::ve202)] = &CriarProvedorfintelISS202;
    versionar(t, P::proSigISS, {V::ve100, V::ve103});
    t[static_cast<int>(P::proSigISS)].porVersaoDe[static_cast<int>(V::ve100)] = &CriarProvedorSigISS;
    t[static_cast<int>(P::proSigISS)].porVersaoDe[static_cast<int>(V::ve103)] = &CriarProvedorSigISS103;
    // From here on the rows list versions without creators; GetProvider returns null for them
    // until the versioned Registrar supplies one.
    versionar(t, P::proAbaco, {V::ve100, V::ve101, V::ve204});
    versionar(t, P::proActcon, {V::ve201, V::ve202});
    versionar(t, P::proDBSeller, {V::ve100, V::ve204});
    versionar(t, P::proDSF, {V::ve100, V::ve200, V::ve203});
    versionar(t, P::proEL, {V::ve100, V::ve204});
    versionar(t, P::proEtherium, {V::ve203, V::ve204});
    versionar(t, P::proInfisc, {V::ve100, V::ve101, V::ve201, V::ve203});
    versionar(t, P::proIPM, {V::ve100, V::ve101, V::ve204});
    versionar(t, P::proISSNet, {V::ve100, V::ve204});
    versionar(t, P::proPronim, {V::ve100, V::ve202, V::ve203});
    versionar(t, P::proRLZ, {V::ve100, V::ve203});
    versionar(t, P::proSigCorp, {V::ve203, V::ve204});
    versionar(t, P::proSilTecnologia, {V::ve100, V::ve203});
    versionar(t, P::proSimplISS, {V::ve100, V::ve203});
    versionar(t, P::proSmarAPD, {V::ve100, V::ve203, V::ve204});
    versionar(t, P::proTinus, {V::ve100, V::ve101, V::ve102});
    versionar(t, P::proTiplan, {V::ve100, V::ve203});
    versionar(t, P::proVersaTecnologia, {V::ve200, V::ve201, V::ve202});
    versionar(t, P::proWebISS, {V::ve100, V::ve202});
    return t;
}

// Registration happens at start-up and lookups on the consultation's worker thread.
std::mutex& trava() {
    static std::mutex m;
    return m;
}

// Built on the first call, so it is ready even when a registration runs during the static
// initialisation of another source file.
Tabela& tabela() {
    static Tabela t = montarTabela();
    return t;
}

// Guards the array index: proNenhum and values outside the table are refused.
bool valido(TnfseProvedor p) {
    const int i = static_cast<int>(p);
    return i > static_cast<int>(TnfseProvedor::proNenhum) && i < kProvedores;
}

bool valido(TVersaoNFSe v) {
    const int i = static_cast<int>(v);
    return i >= 0 && i < kVersoes;
}

} // namespace

// Needs no lock, because porVersao is not written again once the table is built.
bool TFiscalNFSeXProviderManager::PorVersao(TnfseProvedor provedor) {
    return valido(provedor) && tabela()[static_cast<int>(provedor)].porVersao;
}

TFiscalNFSeXProviderManager::Construtor TFiscalNFSeXProviderManager::Registrar(TnfseProvedor provedor,
                                                                               Construtor construtor) {
    // Null is returned both for a refusal and for a row that had no class before, so the result
    // alone does not tell them apart.
    if (!valido(provedor) || PorVersao(provedor))
        return nullptr;
    std::lock_guard lock(trava());
    Linha& l = tabela()[static_cast<int>(provedor)];
    Construtor anterior = l.unico;
    l.unico = construtor;
    return anterior;
}

bool TFiscalNFSeXProviderManager::Registrar(TnfseProvedor provedor, TVersaoNFSe versao,
                                            Construtor construtor) {
    if (!valido(provedor) || !valido(versao) || !PorVersao(provedor))
        return false;
    // PorVersao takes no lock, and the mutex, which is not recursive, is taken only after the
    // checks.
    std::lock_guard lock(trava());
    Linha& l = tabela()[static_cast<int>(provedor)];
    if (!l.listada[static_cast<int>(versao)])
        return false;
    l.porVersaoDe[static_cast<int>(versao)] = construtor;
    return true;
}

std::shared_ptr<IFiscalNFSeXProvider> TFiscalNFSeXProviderManager::GetProvider(TFiscalDFe* FiscalNFSe) {
    if (!FiscalNFSe)
        return nullptr;
    auto* conf = dynamic_cast<TConfiguracoesNFSe*>(&FiscalNFSe->Configuracoes());
    if (!conf)
        return nullptr;
    const TnfseProvedor provedor = conf->Geral().Provedor;
    const TVersaoNFSe versao = conf->Geral().Versao;
    if (!valido(provedor) || !valido(versao))
        return nullptr;

    // The pointer is copied under the lock and called after its release, so a slow constructor
    // does not hold up other threads, and one that calls Registrar does not deadlock.
    Construtor construtor = nullptr;
    {
        std::lock_guard lock(trava());
        const Linha& l = tabela()[static_cast<int>(provedor)];
        // For example, proGinfes gives its one class for ve100 and ve204 alike, while proBetha has
        // classes for ve100 and ve202 and gives null for ve203.
        construtor = l.porVersao ? l.porVersaoDe[static_cast<int>(versao)] : l.unico;
    }
    return construtor ? construtor(FiscalNFSe) : nullptr;
}

} // namespace nfse
