/*
 * Linear lookups between code texts and integer ordinals over paired tables, in both directions.
 * The text direction relies on mesmoTexto, so its idea of equal letters decides which row is
 * found.
 */
#include "FiscalNFSeXFuncoes.h"

#include <algorithm>

namespace nfse {

namespace {

char16_t minuscula(char16_t c) {
    // Shifts just the ASCII capitals: 'A' (65) becomes 'a' (97), while 'Ç' and 'ç' stay different.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

} // namespace

bool mesmoTexto(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (minuscula(a[i].unicode()) != minuscula(b[i].unicode()))
            return false;
    }
    return true;
}

int StrToEnumValue(bool& found, QStringView texto, std::span<const QStringView> textos,
                   std::span<const int> valores) {
    found = false;
    int resultado = valores.empty() ? 0 : valores.front();
    // An unpaired trailing row of the longer table is ignored rather than read out of bounds.
    const std::size_t linhas = std::min(textos.size(), valores.size());
    for (std::size_t i = 0; i < linhas; ++i) {
        // No early exit here: a later duplicate must overwrite an earlier hit.
        if (mesmoTexto(textos[i], texto)) {
            resultado = valores[i];
            found = true;
        }
    }
    return resultado;
}

QString EnumValueToStr(int valor, std::span<const QStringView> textos, std::span<const int> valores) {
    QStringView resultado;
    const std::size_t linhas = std::min(textos.size(), valores.size());
    for (std::size_t i = 0; i < linhas; ++i) {
        if (valores[i] == valor)
            resultado = textos[i];
    }
    return resultado.toString();
}

} // namespace nfse
