/*
 * Converts enumerations of the NFS-e messages to and from their texts and finds the description of
 * a service code. Each enumeration has two parallel tables, texts and ordinals, and the
 * conversions pass both to EnumValueToStr or StrToEnumValue, so the row position ties a text to
 * its value. Service descriptions come from the built-in sorted table by binary search, or from a
 * text file scanned line by line.
 */
#include "FiscalNFSeXConversao.h"

#include "FiscalNFSeXFuncoes.h"
#include "FiscalText.h"
#include "InstallationSettings.h"
#include "StrToInt64.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace nfse {

namespace {

template <typename E>
constexpr int ord(E valor) {
    return static_cast<int>(valor);
}

template <typename E>
E valorDe(int ordinal) {
    return static_cast<E>(ordinal);
}

// Rows pair by position: text "2" belongs to the second ordinal, srCancelado. Insert or move a row
// in both arrays or in neither.
constexpr QStringView textosStatusRPS[] = {u"1", u"2"};
constexpr int valoresStatusRPS[] = {ord(TStatusRPS::srNormal), ord(TStatusRPS::srCancelado)};

// Each macro picks one form of a list entry, so texts and ordinals expand from the same list and
// stay in the same order.
#define TARVELIN_TEXTO(codigo) QStringView(u"" #codigo),
#define TARVELIN_NATUREZA(codigo) ord(TnfseNaturezaOperacao::no##codigo),
#define TARVELIN_PROVEDOR(nome) ord(TnfseProvedor::pro##nome),
constexpr QStringView textosNatureza[] = {TARVELIN_NFSE_NATUREZAS(TARVELIN_TEXTO)};
constexpr int valoresNatureza[] = {TARVELIN_NFSE_NATUREZAS(TARVELIN_NATUREZA)};
// The names without their prefix: "pro" before both sides would not change a comparison.
constexpr QStringView nomesProvedor[] = {TARVELIN_NFSE_PROVEDORES(TARVELIN_TEXTO)};
constexpr int valoresProvedor[] = {TARVELIN_NFSE_PROVEDORES(TARVELIN_PROVEDOR)};
#undef TARVELIN_TEXTO
#undef TARVELIN_NATUREZA
#undef TARVELIN_PROVEDOR

// Adding or removing a list entry stops the build until the count here is changed too.
static_assert(std::size(textosNatureza) == 99);
static_assert(std::size(nomesProvedor) == 127);

// Debit before credit here, unlike the enumeration: the rows decide lookups, so they keep this order.
constexpr QStringView textosCondicao[] = {u"A_VISTA", u"NA_APRESENTACAO", u"A_PRAZO", u"CARTAO_DEBITO",
                                          u"CARTAO_CREDITO"};
// The order follows textosCondicao: the debit card is fourth in both.
constexpr int valoresCondicao[] = {
    ord(TnfseCondicaoPagamento::cpAVista), ord(TnfseCondicaoPagamento::cpNaApresentacao),
    ord(TnfseCondicaoPagamento::cpAPrazo), ord(TnfseCondicaoPagamento::cpCartaoDebito),
    ord(TnfseCondicaoPagamento::cpCartaoCredito)};

constexpr QStringView textosVersao[] = {u"1.00", u"1.01", u"1.02", u"1.03", u"2.00",
                                        u"2.01", u"2.02", u"2.03", u"2.04"};
constexpr int valoresVersao[] = {ord(TVersaoNFSe::ve100), ord(TVersaoNFSe::ve101), ord(TVersaoNFSe::ve102),
                                 ord(TVersaoNFSe::ve103), ord(TVersaoNFSe::ve200), ord(TVersaoNFSe::ve201),
                                 ord(TVersaoNFSe::ve202), ord(TVersaoNFSe::ve203), ord(TVersaoNFSe::ve204)};

// The letter cannot be computed from a position, since the codes skip from D to J.
constexpr QStringView textosOperacao[] = {u"A", u"B", u"C", u"D", u"J"};
constexpr int valoresOperacao[] = {ord(TOperacao::toSemDeducao), ord(TOperacao::toComDeducaoMateriais),
                                   ord(TOperacao::toImuneIsenta), ord(TOperacao::toDevolucaoSimplesRemessa),
                                   ord(TOperacao::toIntermediacao)};

struct ItemListaServico {
    int chave;
    QStringView descricao;
};

// itensListaServico: the list of services annexed to the law, sorted by key (group × 100 + item).
#include "ItemListaServicoTabela.inc"

} // namespace

QString StatusRPSToStr(TStatusRPS status) {
    return EnumValueToStr(ord(status), textosStatusRPS, valoresStatusRPS);
}

TStatusRPS StrToStatusRPS(bool& found, const QString& texto) {
    // A miss is cast to the enumeration like a match, so check found before using the value.
    return valorDe<TStatusRPS>(StrToEnumValue(found, texto, textosStatusRPS, valoresStatusRPS));
}

QString NaturezaOperacaoToStr(TnfseNaturezaOperacao natureza) {
    return EnumValueToStr(ord(natureza), textosNatureza, valoresNatureza);
}

TnfseNaturezaOperacao StrToNaturezaOperacao(bool& found, const QString& texto) {
    return valorDe<TnfseNaturezaOperacao>(StrToEnumValue(found, texto, textosNatureza, valoresNatureza));
}

QString CondicaoPagamentoToStr(TnfseCondicaoPagamento condicao) {
    return EnumValueToStr(ord(condicao), textosCondicao, valoresCondicao);
}

TnfseCondicaoPagamento StrToCondicaoPagamento(bool& found, const QString& texto) {
    return valorDe<TnfseCondicaoPagamento>(StrToEnumValue(found, texto, textosCondicao, valoresCondicao));
}

TnfseProvedor StrToProvedor(const QString& nome) {
    bool found = false;
    // The flag stays local, so for an unknown name the caller gets only the value StrToEnumValue
    // returns on a miss.
    return valorDe<TnfseProvedor>(StrToEnumValue(found, nome, nomesProvedor, valoresProvedor));
}

QString ItemListaServicoDescricao(const QString& codigo) {
    // Item 1 of group 14 is looked up as 1401, and a code that does not read as a number is
    // searched as 0. The key stays 64 bits wide in the comparison, so a huge code cannot wrap onto
    // a valid row.
    const std::int64_t chave = lerInt64(codigo, false).value_or(0);
    const auto* item =
        std::lower_bound(std::begin(itensListaServico), std::end(itensListaServico), chave,
                         [](const ItemListaServico& a, std::int64_t b) { return a.chave < b; });
    // The search gives the first row not below the key, which may be a neighbour: with rows 1401
    // and 1403, key 1402 lands on 1403. The end test comes first because that position has no row
    // to read.
    if (item == std::end(itensListaServico) || item->chave != chave)
        return {};
    return item->descricao.toString();
}

QString ItemListaServicoDescricaoExt(const QString& codigo) {
    return ItemListaServicoDescricaoExt(
        codigo, QDir(InstallationSettings::programFolder()).filePath(QStringLiteral("TabServicos.txt")));
}

QString ItemListaServicoDescricaoExt(const QString& codigo, const QString& arquivo) {
    // An empty code is in every line: it names no item.
    if (codigo.isEmpty())
        return {};
    QFile f(arquivo);
    // A file that cannot be opened gives an empty description, not an error.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString texto = fiscaltext::textoDeTabela(f.readAll());
    for (QString linha : texto.split(u'\n')) {
        // The first line holding the code at any position is taken and the code is cut out of it:
        // "1401 Revisao" gives "Revisao" for 1401. Pass the code exactly as the file writes it.
        const qsizetype i = linha.indexOf(codigo);
        if (i >= 0)
            return linha.remove(i, codigo.size()).trimmed();
    }
    return {};
}

QString VersaoNFSeToStr(TVersaoNFSe versao) {
    return EnumValueToStr(ord(versao), textosVersao, valoresVersao);
}

TVersaoNFSe StrToVersaoNFSe(bool& found, const QString& texto) {
    return valorDe<TVersaoNFSe>(StrToEnumValue(found, texto, textosVersao, valoresVersao));
}

TOperacao StrToOperacao(bool& found, const QString& texto) {
    return valorDe<TOperacao>(StrToEnumValue(found, texto, textosOperacao, valoresOperacao));
}

} // namespace nfse

namespace nfse {

// Gives the name without its "pro" prefix, the same form StrToProvedor looks up.
QString ProvedorToStr(TnfseProvedor provedor) {
    return EnumValueToStr(static_cast<int>(provedor), nomesProvedor, valoresProvedor);
}

} // namespace nfse
