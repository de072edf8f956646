/*
 * Translates between the enums of the NF-e client and the texts used by the services: service
 * names, schema names, event codes, models and versions. Two constant tables carry the layouts and
 * the schema names, while the smaller conversions keep their pairs inside the function and leave
 * the search to shared helpers. The event converter is also registered under "NFe" during static
 * initialisation, so generic code can reach it by document type. The tables depend on the enums in
 * the header, so a new enumerator usually needs a new row here.
 */
#include "pcnConversaoNFe.h"

#include <array>

namespace {

using L = TLayOut;
using S = TSchemaNFe;

using LinhaLayout = TLinhaLayout<L, S>;

// One row for each TLayOut value, tying it to its service name and request schema; the three
// functions on layouts below all search it. Names and schemas may repeat: LayNFeCCe, LayNFeEvento
// and LayNFeEventoAN share both. The size is written out, so a new row needs the 17 raised as
// well.
const std::array<LinhaLayout, 17> layouts{{
    {L::LayNfeRecepcao, "NfeRecepcao", S::schNfe},
    {L::LayNfeRetRecepcao, "NfeRetRecepcao", S::schconsReciNFe},
    {L::LayNfeCancelamento, "NfeCancelamento", S::schcancNFe},
    {L::LayNfeInutilizacao, "NfeInutilizacao", S::schInutNFe},
    {L::LayNfeConsulta, "NfeConsultaProtocolo", S::schconsSitNFe},
    {L::LayNfeStatusServico, "NfeStatusServico", S::schconsStatServ},
    {L::LayNfeCadastro, "NfeConsultaCadastro", S::schconsCad},
    {L::LayNFeCCe, "RecepcaoEvento", S::schenvEvento},
    {L::LayNFeEvento, "RecepcaoEvento", S::schenvEvento},
    {L::LayNFeEventoAN, "RecepcaoEvento", S::schenvEvento},
    {L::LayNFeConsNFeDest, "NfeConsultaDest", S::schconsNFeDest},
    {L::LayNFeDownloadNFe, "NfeDownloadNF", S::schdownloadNFe},
    {L::LayNfeAutorizacao, "NfeAutorizacao", S::schNfe},
    {L::LayNfeRetAutorizacao, "NfeRetAutorizacao", S::schretEnviNFe},
    {L::LayAdministrarCSCNFCe, "AdministrarCSCNFCe", S::schadmCscNFCe},
    {L::LayDistDFeInt, "NFeDistribuicaoDFe", S::schdistDFeInt},
    {L::LayNFCeEPEC, "EventoEPEC", S::scheventoEPEC},
}};

// Indexed by the number of the TSchemaNFe value, so the order must be that of the enum:
// schconsSitNFe is value 9 and its name stands at index 9.
constexpr std::array<const char*, 31> nomesSchema{"schErro",
                                                  "schNfe",
                                                  "schcancNFe",
                                                  "schInutNFe",
                                                  "schEnvCCe",
                                                  "schEnvEventoCancNFe",
                                                  "schEnvConfRecebto",
                                                  "schEnvEPEC",
                                                  "schconsReciNFe",
                                                  "schconsSitNFe",
                                                  "schconsStatServ",
                                                  "schconsCad",
                                                  "schenvEvento",
                                                  "schconsNFeDest",
                                                  "schdownloadNFe",
                                                  "schretEnviNFe",
                                                  "schadmCscNFCe",
                                                  "schdistDFeInt",
                                                  "scheventoEPEC",
                                                  "schCancSubst",
                                                  "schPedProrrog1",
                                                  "schPedProrrog2",
                                                  "schCanPedProrrog1",
                                                  "schCanPedProrrog2",
                                                  "schManifDestConfirmacao",
                                                  "schManifDestCiencia",
                                                  "schManifDestDesconhecimento",
                                                  "schManifDestOperNaoRealizada",
                                                  "schCompEntrega",
                                                  "schCancCompEntrega",
                                                  "schAtorInteressadoNFe"};
// Value 30 plus one must equal the 31 names, so an enumerator added before the last one without
// resizing the array stops the build. It checks the count only: two names swapped would still
// compile and give wrong schema names. schAtorInteressadoNFe has to stay the last enumerator, or
// the test loses its meaning.
static_assert(static_cast<size_t>(S::schAtorInteressadoNFe) + 1 == nomesSchema.size());

using E = TpcnTpEvento;

// The first row is the default of the conversion.
TpcnTpEvento converterEventoNFe(const QString& codigo, bool& ok) {
    // Codes are matched as text, so "110111" gives teCancelamento. The -99999 row has to stay
    // first, since its position is what makes teNaoMapeado the value for a code that is not
    // listed.
    return BuscarValorPorTexto<TpcnTpEvento>(codigo,
                                             {{"-99999", E::teNaoMapeado},
                                              {"110110", E::teCCe},
                                              {"110111", E::teCancelamento},
                                              {"110112", E::teCancSubst},
                                              {"110140", E::teEPECNFe},
                                              {"111500", E::tePedProrrog1},
                                              {"111501", E::tePedProrrog2},
                                              {"111502", E::teCanPedProrrog1},
                                              {"111503", E::teCanPedProrrog2},
                                              {"210200", E::teManifDestConfirmacao},
                                              {"210210", E::teManifDestCiencia},
                                              {"210220", E::teManifDestDesconhecimento},
                                              {"210240", E::teManifDestOperNaoRealizada},
                                              {"610600", E::teRegistroCTe},
                                              {"610614", E::teMDFeAutorizadoComCTe},
                                              {"790700", E::teAverbacaoExportacao},
                                              {"990900", E::teVistoriaSuframa},
                                              {"990910", E::teConfInternalizacao},
                                              {"110180", E::teComprEntrega},
                                              {"610554", E::teRegPasAutMDFeComCte},
                                              {"610510", E::teRegPasNfeProMDFe},
                                              {"610615", E::teCancelamentoMDFeAutComCTe},
                                              {"610610", E::teMDFeAutorizado},
                                              {"110130", E::teComprEntregaNFe},
                                              {"110131", E::teCancComprEntregaNFe},
                                              {"110150", E::teAtorInteressadoNFe},
                                              {"610130", E::teComprEntregaCTe},
                                              {"610131", E::teCancComprEntregaCTe},
                                              {"610601", E::teCTeCancelado}},
                                             ok);
}

// The NF-e converter joins the registry as the program starts.
const bool registrado = [] {
    // The lambda runs for its side effect, and the bool only gives the initialiser something to
    // store. The order of static initialisation between source files is not fixed, so another
    // file's static initialiser cannot count on this registration.
    RegistrarConversaoTipoEvento(converterEventoNFe, QStringLiteral("NFe"));
    return true;
}();

} // namespace

QString LayoutParaServicoNFe(TLayOut layout) {
    return ServicoDoLayout(layouts, layout);
}

// "RecepcaoEvento" stands in three rows, so the name alone cannot tell those layouts apart and the
// outcome is the choice of LayoutDoServico. A caller that needs the exact event layout should keep
// the TLayOut value.
TLayOut ServicoNFeParaLayout(const QString& servico, bool& ok) {
    return LayoutDoServico(layouts, servico, ok);
}

// schErro is handed over as the fallback for a layout without a row. LayNfeConsulta, for example,
// gives schconsSitNFe.
TSchemaNFe LayoutParaSchemaNFe(TLayOut layout) {
    return SchemaDoLayout(layouts, layout, S::schErro);
}

// Drops the three letters "sch": schconsSitNFe becomes "consSitNFe", and schErro becomes "Erro",
// not an empty text. A number outside the table makes at() throw std::out_of_range.
QString SchemaNFeParaTexto(TSchemaNFe schema) {
    return QString::fromLatin1(nomesSchema.at(static_cast<size_t>(schema))).mid(3);
}

// Each text is an "e" followed by a code that converterEventoNFe also lists: schEnvCCe gives
// "e110110", and 110110 is teCCe there. An event added to one table usually belongs in the other
// too. General schemas such as schNfe have no row here.
QString SchemaEventoNFeParaTexto(TSchemaNFe schema) {
    return BuscarTextoPorValor(schema, {{"e110110", S::schEnvCCe},
                                        {"e110111", S::schcancNFe},
                                        {"e110112", S::schCancSubst},
                                        {"e110140", S::schEnvEPEC},
                                        {"e111500", S::schPedProrrog1},
                                        {"e111501", S::schPedProrrog2},
                                        {"e111502", S::schCanPedProrrog1},
                                        {"e111503", S::schCanPedProrrog2},
                                        {"e210200", S::schManifDestConfirmacao},
                                        {"e210210", S::schManifDestCiencia},
                                        {"e210220", S::schManifDestDesconhecimento},
                                        {"e210240", S::schManifDestOperNaoRealizada},
                                        {"e110130", S::schCompEntrega},
                                        {"e110131", S::schCancCompEntrega},
                                        {"e110150", S::schAtorInteressadoNFe}});
}

// The inverse of TextoParaModeloDF; the pairs are written out in both, so a change to one must be
// made in the other.
QString ModeloDFParaTexto(TpcnModeloDF modelo) {
    return BuscarTextoPorValor(modelo, {{"55", TpcnModeloDF::moNFe}, {"65", TpcnModeloDF::moNFCe}});
}

TpcnModeloDF TextoParaModeloDF(const QString& texto, bool& ok) {
    return BuscarValorPorTexto<TpcnModeloDF>(texto,
                                             {{"55", TpcnModeloDF::moNFe}, {"65", TpcnModeloDF::moNFCe}}, ok);
}

// Whatever is not moNFCe gets the NF-e prefix, so a third model would need a case of its own.
QString ModeloDFParaPrefixo(TpcnModeloDF modelo) {
    return modelo == TpcnModeloDF::moNFCe ? QStringLiteral("NFCe") : QStringLiteral("NFe");
}

// The match is on the whole text with two decimals: "4.00" has a row, "4" and "4.0" have none.
TpcnVersaoDF TextoParaVersaoDF(const QString& texto, bool& ok) {
    using V = TpcnVersaoDF;
    return BuscarValorPorTexto<TpcnVersaoDF>(
        texto, {{"2.00", V::ve200}, {"3.00", V::ve300}, {"3.10", V::ve310}, {"4.00", V::ve400}}, ok);
}

// The switch has no default, which lets a compiler warn when a new version is not handled; the 0
// at the end is for a value outside the enum. 3.10 has no exact binary form, so print the result
// with two decimals and do not compare it with a computed number.
double VersaoDFParaNumero(TpcnVersaoDF versao) {
    switch (versao) {
    case TpcnVersaoDF::ve200:
        return 2.00;
    case TpcnVersaoDF::ve300:
        return 3.00;
    case TpcnVersaoDF::ve310:
        return 3.10;
    case TpcnVersaoDF::ve400:
        return 4.00;
    }
    return 0;
}

TAutorizacao TextoParaAutorizacao(const QString& texto, bool& ok) {
    return BuscarValorPorTexto<TAutorizacao>(
        texto, {{"0", TAutorizacao::taNaoPermite}, {"1", TAutorizacao::taPermite}}, ok);
}

// Calls the converter directly and not through the registry, so it works even before the
// registration has run. The cast to void only marks the constant as used.
TpcnTpEvento TextoParaTipoEventoNFe(const QString& codigo, bool& ok) {
    (void)registrado;
    return converterEventoNFe(codigo, ok);
}
