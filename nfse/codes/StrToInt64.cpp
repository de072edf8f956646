/*
 * Reads an integer in one left-to-right pass: spaces, sign, optional hexadecimal prefix, digits.
 * lerInt64 does the scanning and reports failure as an empty optional, and StrToInt64 turns that
 * failure into an exception.
 */
#include "StrToInt64.h"

#include "Exception.h"

#include <limits>

namespace nfse {

namespace {

int valorHex(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

std::optional<std::int64_t> lerInt64(QStringView text, bool hexadecimal) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negativo = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negativo = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (hexadecimal && i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (hexadecimal && i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Rejects an empty text, a lone sign and a bare prefix such as "0x", which would otherwise
    // read as zero.
    if (i == n)
        return std::nullopt;

    std::uint64_t valor = 0;
    if (hex) {
        int significativos = 0;
        for (; i < n; ++i) {
            const int d = valorHex(text[i]);
            if (d < 0)
                return std::nullopt;
            // Leading zeros are not counted, so a zero-padded pattern longer than 16 digits is
            // still accepted.
            if (valor != 0 || d != 0)
                ++significativos;
            if (significativos > 16)
                return std::nullopt;
            valor = valor * 16 + static_cast<std::uint64_t>(d);
        }
        // The digits give the 64-bit pattern; the sign then negates it, wrapping as the pattern does.
        return static_cast<std::int64_t>(negativo ? std::uint64_t{0} - valor : valor);
    }

    // The negative side reaches one further, which lets -9223372036854775808 through.
    const std::uint64_t limite = negativo
                                     ? std::uint64_t{1} << 63
                                     : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
        const auto d = static_cast<std::uint64_t>(u - u'0');
        // Tested before multiplying, so valor cannot wrap. At 922337203685477580 with the positive
        // limit, digit 7 passes, but digit 8 gives a bound of 922337203685477579 and fails.
        if (valor > (limite - d) / 10)
            return std::nullopt;
        valor = valor * 10 + d;
    }
    // Negating as unsigned avoids signed overflow for the magnitude 2^63.
    return static_cast<std::int64_t>(negativo ? std::uint64_t{0} - valor : valor);
}

std::int64_t StrToInt64(const QString& text) {
    if (const auto valor = lerInt64(text))
        return *valor;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

} // namespace nfse
