/*
 * Gives texts one comparison form and orders pairs by it. Pure ASCII pairs are walked byte by
 * byte, while a single byte from 0x80 up in either text sends both through the Unicode route. The
 * two routes must agree on every pair, or a sort mixing them would be inconsistent.
 */
#include "Collation.h"

#include <algorithm>

namespace collation {

QString fold(const QString& s) {
    // Form D splits "ã" into "a" plus a combining tilde, so dropping the non-spacing marks leaves
    // "a".
    QString d = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (const QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    while (out.endsWith(u' '))
        out.chop(1);
    return out.toCaseFolded();
}

int compareFolded(std::string_view a, std::string_view b) {
    const QString x = fold(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())));
    const QString y = fold(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
    return x.compare(y);
}

namespace {

bool plainAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string_view withoutTrailingBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// ASCII has no accents and decomposes to itself; folding its case only lowers A to Z.
unsigned char folded(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

} // namespace

int compare(std::string_view a, std::string_view b) {
    if (!plainAscii(a) || !plainAscii(b))
        return compareFolded(a, b);
    a = withoutTrailingBlanks(a);
    b = withoutTrailingBlanks(b);
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = folded(a[i]);
        const unsigned char y = folded(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With no difference in the common part, the shorter text comes first: "ab" before "ABC",
    // while "AB " and "ab" tie.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace collation
