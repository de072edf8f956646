/*
 * Translates between the enumerations of the fiscal vocabulary and the codes and names found in
 * messages. Small tables written at the call go through the two shared search templates, while
 * event codes and schema names sit in arrays indexed by enumeration ordinal. Turning an event code
 * back into a type depends on the document model, so that direction goes through a registry of
 * converters, which must be filled before TextoParaTipoEvento is called for a model. The registry
 * is the only state here that changes, and a mutex guards it.
 */
#include "pcnConversao.h"

#include "Exception.h"
#include "FiscalText.h"

#include <array>
#include <mutex>
#include <vector>

namespace {

using E = TpcnTpEvento;

// The code of each event type, at the position of its ordinal.
constexpr std::array<const char*, 74> codigosEvento{
    "-99999", "110110", "110111", "210200", "210210", "210220", "210240", "110112", "110113", "110114",
    "110160", "310620", "510620", "110140", "610600", "610501", "610550", "610601", "610611", "990900",
    "111500", "111501", "111502", "111503", "411500", "411501", "411502", "411503", "610500", "990910",
    "000000", "610610", "610110", "110170", "310610", "110115", "310611", "610614", "610510", "610514",
    "610554", "610615", "790700", "240130", "240131", "240140", "240150", "240160", "240170", "440130",
    "440140", "440150", "440160", "110112", "110116", "110180", "110181", "110115", "240140", "240150",
    "240170", "110116", "110117", "310112", "110130", "110131", "110150", "610130", "610131", "110117",
    "110118", "610111", "110190", "110191"};
// Stops the build when an event type is added without a code, or the reverse. It compares counts
// only, so a new code must still be placed at its type's ordinal. Codes may repeat: "110112"
// belongs to both teEncerramento and teCancSubst, which is why a code alone cannot identify a
// type.
static_assert(static_cast<size_t>(E::teCancInsucessoEntregaCTe) + 1 == codigosEvento.size());

// The short name of each event type (its folder name); the ones without a name give empty text.
const std::initializer_list<std::pair<const char*, E>> nomesEvento = {
    {"NaoMapeado", E::teNaoMapeado},
    {"CCe", E::teCCe},
    {"Cancelamento", E::teCancelamento},
    {"ManifDestConfirmacao", E::teManifDestConfirmacao},
    {"ManifDestCiencia", E::teManifDestCiencia},
    {"ManifDestDesconhecimento", E::teManifDestDesconhecimento},
    {"ManifDestOperNaoRealizada", E::teManifDestOperNaoRealizada},
    {"Encerramento", E::teEncerramento},
    {"EPEC", E::teEPEC},
    {"InclusaoCondutor", E::teInclusaoCondutor},
    {"MultiModal", E::teMultiModal},
    {"RegistroPassagem", E::teRegistroPassagem},
    {"RegistroPassagemBRId", E::teRegistroPassagemBRId},
    {"EPECNFe", E::teEPECNFe},
    {"RegistroCTe", E::teRegistroCTe},
    {"RegistroPassagemNFeCancelado", E::teRegistroPassagemNFeCancelado},
    {"RegistroPassagemNFeRFID", E::teRegistroPassagemNFeRFID},
    {"CTeCancelado", E::teCTeCancelado},
    {"MDFeCancelado", E::teMDFeCancelado},
    {"VistoriaSuframa", E::teVistoriaSuframa},
    {"PedProrrog1", E::tePedProrrog1},
    {"PedProrrog2", E::tePedProrrog2},
    {"CanPedProrrog1", E::teCanPedProrrog1},
    {"CanPedProrrog2", E::teCanPedProrrog2},
    {"EventoFiscoPP1", E::teEventoFiscoPP1},
    {"EventoFiscoPP2", E::teEventoFiscoPP2},
    {"EventoFiscoCPP1", E::teEventoFiscoCPP1},
    {"EventoFiscoCPP2", E::teEventoFiscoCPP2},
    {"RegistroPassagemNFe", E::teRegistroPassagemNFe},
    {"ConfInternalizacao", E::teConfInternalizacao},
    {"CTeAutorizado", E::teCTeAutorizado},
    {"MDFeAutorizado", E::teMDFeAutorizado},
    {"PrestDesacordo", E::tePrestDesacordo},
    {"GTV", E::teGTV},
    {"MDFeAutorizado2", E::teMDFeAutorizado2},
    {"NaoEmbarque", E::teNaoEmbarque},
    {"MDFeCancelado2", E::teMDFeCancelado2},
    {"MDFeAutorizadoComCTe", E::teMDFeAutorizadoComCTe},
    {"RegPasNfeProMDFe", E::teRegPasNfeProMDFe},
    {"RegPasNfeProMDFeCte", E::teRegPasNfeProMDFeCte},
    {"RegPasAutMDFeComCte", E::teRegPasAutMDFeComCte},
    {"CancelamentoMDFeAutComCTe", E::teCancelamentoMDFeAutComCTe},
    {"AverbacaoExportacao", E::teAverbacaoExportacao},
    {"AutCteComplementar", E::teAutCteComplementar},
    {"CancCteComplementar", E::teCancCteComplementar},
    {"CTeSubstituicao", E::teCTeSubstituicao},
    {"CTeAnulacao", E::teCTeAnulacao},
    {"LiberacaoEPEC", E::teLiberacaoEPEC},
    {"LiberacaoPrazoCanc", E::teLiberacaoPrazoCanc},
    {"AutorizadoRedespacho", E::teAutorizadoRedespacho},
    {"AutorizadoRedespIntermed", E::teautorizadoRedespIntermed},
    {"AutorizadoSubcontratacao", E::teAutorizadoSubcontratacao},
    {"AutorizadoServMultimodal", E::teautorizadoServMultimodal},
    {"CancelamentoPorSubstituicao", E::teCancSubst},
    {"AlteracaoPoltrona", E::teAlteracaoPoltrona},
    {"ExcessoBagagem", E::teExcessoBagagem},
    {"EncerramentoFisco", E::teEncerramentoFisco},
    {"ComprEntregaNFe", E::teComprEntregaNFe},
    {"CancComprEntregaNFe", E::teCancComprEntregaNFe},
    {"AtorInteressadoNFe", E::teAtorInteressadoNFe},
    {"ComprEntregaCTe", E::teComprEntregaCTe},
    {"CancComprEntregaCTe", E::teCancComprEntregaCTe},
    {"CancPrestDesacordo", E::teCancPrestDesacordo},
    {"InsucessoEntregaCTe", E::teInsucessoEntregaCTe},
    {"CancInsucessoEntregaCTe", E::teCancInsucessoEntregaCTe},
};

// Each name stands at the ordinal of its TSchemaDFe, because TextoParaSchemaDFe casts the index it
// finds. A change in the order of one needs the same change in the other.
constexpr std::array<const char*, 15> nomesSchema{
    "schresNFe",         "schresEvento", "schprocNFe",       "schprocEventoNFe", "schresCTe",
    "schprocCTe",        "schprocCTeOS", "schprocEventoCTe", "schresMDFe",       "schprocMDFe",
    "schprocEventoMDFe", "schresBPe",    "schprocBPe",       "schprocEventoBPe", "schprocGTVe"};

// One model's entry; NomeDFe is held in upper case, the form in which both registry functions
// compare it.
struct RegistroConversao {
    TStrToTpEvento StrToTpEventoMethod;
    QString NomeDFe;
};

// Filled while the program starts; the lock keeps a late registration safe all the same.
std::mutex registroMutex;
// A static inside the function is built on first use, so a registration made by another source
// file's static initializer finds a ready vector, whatever the order of initialization.
std::vector<RegistroConversao>& registro() {
    static std::vector<RegistroConversao> entries;
    return entries;
}

} // namespace

int SiglaParaCUF(const QString& sigla) {
    return fiscaltext::ufCode(sigla);
}

// Adds no case of its own for codes 90 and 91; SiglaUFDoCodigoIBGE is the one that maps them to
// "DF".
QString CUFParaSigla(int codigo) {
    return fiscaltext::ufAbbreviation(codigo);
}

QString AmbienteParaTexto(TpcnTipoAmbiente valor) {
    // The same pairs appear in TextoParaAmbiente, and the two tables have to stay in step for a
    // value to survive the round trip.
    return BuscarTextoPorValor(valor,
                               {{"1", TpcnTipoAmbiente::taProducao}, {"2", TpcnTipoAmbiente::taHomologacao}});
}

TpcnTipoAmbiente TextoParaAmbiente(const QString& texto, bool& ok) {
    // An unknown text returns the first row, taProducao, with ok false. The value alone therefore
    // cannot reveal a failure, and callers must test ok before using it.
    return BuscarValorPorTexto<TpcnTipoAmbiente>(
        texto, {{"1", TpcnTipoAmbiente::taProducao}, {"2", TpcnTipoAmbiente::taHomologacao}}, ok);
}

QString TipoEmissaoParaTexto(TpcnTipoEmissao valor) {
    using T = TpcnTipoEmissao;
    // A type outside the table would give empty text; as it stands, all nine enumerators have a
    // row.
    return BuscarTextoPorValor(valor, {{"1", T::teNormal},
                                       {"2", T::teContingencia},
                                       {"3", T::teSCAN},
                                       {"4", T::teDPEC},
                                       {"5", T::teFSDA},
                                       {"6", T::teSVCAN},
                                       {"7", T::teSVCRS},
                                       {"8", T::teSVCSP},
                                       {"9", T::teOffLine}});
}

TpcnTipoAutor TextoParaTipoAutor(const QString& texto, bool& ok) {
    using T = TpcnTipoAutor;
    // The codes have gaps: "4", "7" and "8" match no row, so they set ok to false and return
    // taEmpresaEmitente. A cast from the number would be wrong here, since "9" is the sixth
    // enumerator.
    return BuscarValorPorTexto<TpcnTipoAutor>(texto,
                                              {{"1", T::taEmpresaEmitente},
                                               {"2", T::taEmpresaDestinataria},
                                               {"3", T::taEmpresa},
                                               {"5", T::taFisco},
                                               {"6", T::taRFB},
                                               {"9", T::taOutros}},
                                              ok);
}

TpcnTipoNFe TextoParaTipoNF(const QString& texto, bool& ok) {
    // The codes start at "0", and empty text also returns tnEntrada, told apart from a real "0"
    // only by ok.
    return BuscarValorPorTexto<TpcnTipoNFe>(texto,
                                            {{"0", TpcnTipoNFe::tnEntrada}, {"1", TpcnTipoNFe::tnSaida}}, ok);
}

TSituacaoDFe TextoParaSituacaoDFe(const QString& texto, bool& ok) {
    using T = TSituacaoDFe;
    // Text outside "1" to "4" falls back to snAutorizado with ok false, so ignoring ok would make
    // an unreadable status look authorized.
    return BuscarValorPorTexto<TSituacaoDFe>(
        texto, {{"1", T::snAutorizado}, {"2", T::snDenegado}, {"3", T::snCancelado}, {"4", T::snEncerrado}},
        ok);
}

TpcteModal TextoParaModal(const QString& texto, bool& ok) {
    using T = TpcteModal;
    // Codes are compared as text, so the leading zero is required: "01" matches, while "1" sets ok
    // to false.
    return BuscarValorPorTexto<TpcteModal>(texto,
                                           {{"01", T::mdRodoviario},
                                            {"02", T::mdAereo},
                                            {"03", T::mdAquaviario},
                                            {"04", T::mdFerroviario},
                                            {"05", T::mdDutoviario},
                                            {"06", T::mdMultimodal}},
                                           ok);
}

TSchemaDFe TextoParaSchemaDFe(const QString& texto) {
    // Everything from the first underscore on is dropped and the prefix is added if absent:
    // "procNFe_v4.00.xsd" becomes "procNFe", then "schprocNFe", found at index 2.
    QString nome = texto.section(u'_', 0, 0);
    if (!nome.startsWith(QLatin1String("sch")))
        nome.prepend(QLatin1String("sch"));
    for (size_t i = 0; i < nomesSchema.size(); ++i)
        if (nome.compare(QLatin1String(nomesSchema[i]), Qt::CaseInsensitive) == 0)
            return static_cast<TSchemaDFe>(i);
    // There is no ok flag and no fallback value here, so callers need to be ready for the
    // exception.
    throw Exception(u'"' + nome + QStringLiteral("\" não é um valor TSchemaDFe válido."));
}

QString TipoEventoParaTexto(TpcnTpEvento valor) {
    // The ordinal is the index, so teCCe, ordinal 1, gives "110110". An ordinal outside the table
    // makes at() throw instead of reading past its end.
    return QString::fromLatin1(codigosEvento.at(static_cast<size_t>(valor)));
}

QString TipoEventoParaNome(TpcnTpEvento valor) {
    // Types without a row, such as teComprEntrega, give empty text, which a caller building a
    // folder path has to expect.
    return BuscarTextoPorValor(valor, nomesEvento);
}

void RegistrarConversaoTipoEvento(TStrToTpEvento conversor, const QString& nomeDFe) {
    const QString nome = nomeDFe.toUpper();
    const std::lock_guard lock(registroMutex);
    // A repeated registration returns without change, so names in the registry stay unique and the
    // first converter remains in force.
    for (const RegistroConversao& r : registro())
        if (r.NomeDFe == nome)
            return;
    registro().push_back({conversor, nome});
}

TpcnTpEvento TextoParaTipoEvento(const QString& codigo, const QString& nomeDFe, bool& ok) {
    const QString nome = nomeDFe.toUpper();
    // Stays null when no entry matches, which is how the code after the block recognizes an
    // unregistered model.
    TStrToTpEvento conversor = nullptr;
    {
        // The lock covers the search alone. The converter runs after its release, so it may use
        // the registry itself without blocking on this non-recursive mutex.
        const std::lock_guard lock(registroMutex);
        // No break is needed: names are unique, so at most one entry matches.
        for (const RegistroConversao& r : registro())
            if (r.NomeDFe == nome)
                conversor = r.StrToTpEventoMethod;
    }
    if (!conversor) {
        ok = false;
        return TpcnTpEvento::teNaoMapeado;
    }
    // From here the model's converter decides both the type and ok.
    return conversor(codigo, ok);
}

int CasasDecimais(TpcnTipoCampo tipo) {
    // The cases are spelled out because the ordinals do not follow the number of places: tcDe1
    // comes near the end of the enumeration, and tcDe10 directly after tcDe8.
    switch (tipo) {
    case TpcnTipoCampo::tcDe1:
        return 1;
    case TpcnTipoCampo::tcDe2:
        return 2;
    case TpcnTipoCampo::tcDe3:
        return 3;
    case TpcnTipoCampo::tcDe4:
        return 4;
    case TpcnTipoCampo::tcDe5:
        return 5;
    case TpcnTipoCampo::tcDe6:
        return 6;
    case TpcnTipoCampo::tcDe7:
        return 7;
    case TpcnTipoCampo::tcDe8:
        return 8;
    case TpcnTipoCampo::tcDe10:
        return 10;
    // A negative result keeps non-decimal types apart from any real count of places, so callers
    // should test for it before formatting.
    default:
        return -1;
    }
}
