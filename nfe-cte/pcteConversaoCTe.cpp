/*
 * Converts between the CT-e enums and the texts used in service names, schema names and message
 * fields, mostly by searching small constant tables. The layout table answers three questions from
 * one row: service by layout, layout by service, and schema by layout. Schema names are instead
 * indexed by enum position, so that table depends on declaration order. While the program starts,
 * the event code converter is also registered under "CTe"; the functions themselves keep no
 * changing state.
 */
#include "pcteConversaoCTe.h"

#include <array>

namespace {

using L = TLayOutCTe;
using S = TSchemaCTe;

using LinhaLayout = TLinhaLayout<L, S>;

// One row per TLayOutCTe value. The service names are all different, so a service leads back to a
// single layout, while a schema may serve several: CTeRecepcao and CTeRecepcaoSinc both use
// schCTe. A new layout needs its row here and a larger array size.
const std::array<LinhaLayout, 13> layouts{{
    {L::LayCTeRecepcao, "CTeRecepcao", S::schCTe},
    {L::LayCTeRetRecepcao, "CTeRetRecepcao", S::schconsReciCTe},
    {L::LayCTeCancelamento, "CTeCancelamento", S::schcancCTe},
    {L::LayCTeInutilizacao, "CTeInutilizacao", S::schInutCTe},
    {L::LayCTeConsulta, "CTeConsultaProtocolo", S::schconsSitCTe},
    {L::LayCTeStatusServico, "CTeStatusServico", S::schconsStatServCTe},
    {L::LayCTeCadastro, "CTeConsultaCadastro", S::schconsCad},
    {L::LayCTeEvento, "RecepcaoEvento", S::schEventoCTe},
    {L::LayCTeEventoAN, "RecepcaoEventoAN", S::schEventoCTe},
    {L::LayCTeDistDFeInt, "CTeDistribuicaoDFe", S::schdistDFeInt},
    {L::LayCTeRecepcaoOS, "CTeRecepcaoOS", S::schCTeOS},
    {L::LayCTeRecepcaoSinc, "CTeRecepcaoSinc", S::schCTe},
    {L::LayCTeRecepcaoGTVe, "CTeRecepcaoGTVe", S::schGTVe},
}};

// Position n holds the name of the schema whose enum value is n, so this list must follow the
// order of TSchemaCTe exactly.
constexpr std::array<const char*, 30> nomesSchema{
    "schErro",
    "schCTe",
    "schCTeOS",
    "schGTVe",
    "schcancCTe",
    "schInutCTe",
    "schEventoCTe",
    "schconsReciCTe",
    "schconsSitCTe",
    "schconsStatServCTe",
    "schconsCad",
    "schcteModalAereo",
    "schcteModalAquaviario",
    "schcteModalDutoviario",
    "schcteModalFerroviario",
    "schcteModalRodoviario",
    "schcteMultiModal",
    "schevEPECCTe",
    "schevCancCTe",
    "schevRegMultimodal",
    "schevCCeCTe",
    "schdistDFeInt",
    "schcteModalRodoviarioOS",
    "schevPrestDesacordo",
    "schevGTV",
    "schevCECTe",
    "schevCancCECTe",
    "schevCancPrestDesacordo",
    "schevIECTe",
    "schevCancIECTe",
};
// Ties the table size to the last enumerator: schevCancIECTe is 29, and 29 + 1 = 30. It compares
// sizes only, so two swapped names would still compile. A schema added after schevCancIECTe has to
// take its place in this check.
static_assert(static_cast<size_t>(S::schevCancIECTe) + 1 == nomesSchema.size());

using E = TpcnTpEvento;

// Looks the received code up as text, for example "110111" gives teCancelamento. The table is
// built inside the call, so the converter needs no other table of this file to be initialised
// before it is registered or used.
TpcnTpEvento converterEventoCTe(const QString& codigo, bool& ok) {
    return BuscarValorPorTexto<TpcnTpEvento>(codigo,
                                             {{"-99999", E::teNaoMapeado},
                                              {"110110", E::teCCe},
                                              {"110111", E::teCancelamento},
                                              {"110113", E::teEPEC},
                                              {"110160", E::teMultiModal},
                                              {"110170", E::teGTV},
                                              {"110180", E::teComprEntrega},
                                              {"110181", E::teCancComprEntrega},
                                              {"610110", E::tePrestDesacordo},
                                              {"310610", E::teMDFeAutorizado2},
                                              {"310611", E::teMDFeCancelado2},
                                              {"610111", E::teCancPrestDesacordo},
                                              {"110190", E::teInsucessoEntregaCTe},
                                              {"110191", E::teCancInsucessoEntregaCTe}},
                                             ok);
}

// The CT-e converter joins the registry as the program starts.
const bool registrado = [] {
    // Runs as the initialiser of a namespace constant, since registration needs a statement
    // executed without anyone calling it. The returned true only gives the constant a value.
    RegistrarConversaoTipoEvento(converterEventoCTe, QStringLiteral("CTe"));
    return true;
}();

} // namespace

QString LayOutCTeParaServico(TLayOutCTe layout) {
    return ServicoDoLayout(layouts, layout);
}

TLayOutCTe ServicoParaLayOutCTe(const QString& servico, bool& ok) {
    return LayoutDoServico(layouts, servico, ok);
}

TSchemaCTe LayOutCTeParaSchema(TLayOutCTe layout) {
    // schErro is handed to the lookup as the value for a layout that has no row.
    return SchemaDoLayout(layouts, layout, S::schErro);
}

QString SchemaCTeParaTexto(TSchemaCTe schema) {
    // Drops the three letters "sch": schevCCeCTe gives "evCCeCTe" and schErro gives "Erro". A
    // value outside the table makes at() throw std::out_of_range.
    return QString::fromLatin1(nomesSchema.at(static_cast<size_t>(schema))).mid(3);
}

TVersaoCTe TextoParaVersaoCTe(const QString& texto, bool& ok) {
    // Matches the full text, so "4.00" is a version but "4" has no entry.
    return BuscarValorPorTexto<TVersaoCTe>(
        texto, {{"2.00", TVersaoCTe::ve200}, {"3.00", TVersaoCTe::ve300}, {"4.00", TVersaoCTe::ve400}}, ok);
}

double VersaoCTeParaNumero(TVersaoCTe versao) {
    switch (versao) {
    case TVersaoCTe::ve200:
        return 2;
    case TVersaoCTe::ve300:
        return 3;
    case TVersaoCTe::ve400:
        return 4;
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, which
    // lets compilers warn when a new version is not handled.
    return 0;
}

QString ModeloCTeParaTexto(TModeloCTe modelo) {
    // The same three pairs stand in TextoParaModeloCTe; a model added to one has to be added to
    // the other, or it converts in one direction only.
    return BuscarTextoPorValor(
        modelo, {{"57", TModeloCTe::moCTe}, {"67", TModeloCTe::moCTeOS}, {"64", TModeloCTe::moGTVe}});
}

TModeloCTe TextoParaModeloCTe(const QString& texto, bool& ok) {
    return BuscarValorPorTexto<TModeloCTe>(
        texto, {{"57", TModeloCTe::moCTe}, {"67", TModeloCTe::moCTeOS}, {"64", TModeloCTe::moGTVe}}, ok);
}

QString ModeloCTeParaPrefixo(TModeloCTe modelo) {
    switch (modelo) {
    case TModeloCTe::moCTeOS:
        return QStringLiteral("CTeOS");
    case TModeloCTe::moGTVe:
        return QStringLiteral("GTVe");
    // moCTe takes this branch, and so would any model added later without a case of its own.
    default:
        return QStringLiteral("CTe");
    }
}

namespace {
using T = TpcteTomador;
// Each list serves both directions of its conversion, so a code and its value cannot drift apart.
// At namespace scope the array behind an initializer_list lives as long as the list itself.
const std::initializer_list<std::pair<const char*, T>> tomadores = {{"0", T::tmRemetente},
                                                                    {"1", T::tmExpedidor},
                                                                    {"2", T::tmRecebedor},
                                                                    {"3", T::tmDestinatario},
                                                                    {"4", T::tmOutros}};
// Codes start at 1 while the enum starts at 0 (teNumerario is 0 but is written "1"), so a cast
// cannot replace this table. The motives below follow the same pattern.
const std::initializer_list<std::pair<const char*, TEspecie>> especies = {{"1", TEspecie::teNumerario},
                                                                          {"2", TEspecie::teCheque},
                                                                          {"3", TEspecie::teMoeda},
                                                                          {"4", TEspecie::teOutros}};
const std::initializer_list<std::pair<const char*, TtpMotivo>> motivos = {{"1", TtpMotivo::tmNaoEncontrado},
                                                                          {"2", TtpMotivo::tmRecusa},
                                                                          {"3", TtpMotivo::tmInexistente},
                                                                          {"4", TtpMotivo::tmOutro}};
} // namespace

QString TomadorParaTexto(TpcteTomador valor) {
    return BuscarTextoPorValor(valor, tomadores);
}

TpcteTomador TextoParaTomador(const QString& texto, bool& ok) {
    return BuscarValorPorTexto<TpcteTomador>(texto, tomadores, ok);
}

QString EspecieParaTexto(TEspecie valor) {
    return BuscarTextoPorValor(valor, especies);
}

TEspecie TextoParaEspecie(const QString& texto, bool& ok) {
    return BuscarValorPorTexto<TEspecie>(texto, especies, ok);
}

QString MotivoInsucessoParaTexto(TtpMotivo valor) {
    return BuscarTextoPorValor(valor, motivos);
}

TtpMotivo TextoParaMotivoInsucesso(const QString& texto, bool& ok) {
    return BuscarValorPorTexto<TtpMotivo>(texto, motivos, ok);
}

// Calls the converter directly, without a search in the registry, so it gives the same answers as
// the function registered under "CTe". Naming `registrado` counts as a use of that constant.
TpcnTpEvento TextoParaTipoEventoCTe(const QString& codigo, bool& ok) {
    (void)registrado;
    return converterEventoCTe(codigo, ok);
}
