#pragma once

#include <QString>
#include <QStringView>

#include <span>

namespace nfse {

// A code conversion is a pair of parallel tables: entry i of `textos` belongs to entry i of
// `valores` (enumeration ordinals). The order of the rows matters: the first value is what a failed
// text lookup gives, and when several rows match the last one wins. The empty text may be a real
// row and then matches an empty input.

// The value of the text, compared with every row ignoring letter case and without trimming; `found`
// tells whether some row matched. Without a match, the first value (0 for empty tables).
int StrToEnumValue(bool& found, QStringView texto, std::span<const QStringView> textos,
                   std::span<const int> valores);

// The text of the value's last row; empty when no row carries the value.
QString EnumValueToStr(int valor, std::span<const QStringView> textos, std::span<const int> valores);

// Equal texts when letter case is ignored for the letters A to Z only, as the code tables and the
// municipality table compare their names.
bool mesmoTexto(QStringView a, QStringView b);

} // namespace nfse
