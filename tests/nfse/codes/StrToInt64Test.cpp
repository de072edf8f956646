/*
 * Checks the reading of a text as a 64-bit integer, with its optional sign, leading spaces and
 * hexadecimal prefixes. StrToInt64 raises a conversion error that quotes the refused text, while
 * lerInt64 returns an empty optional and can be told to accept decimal only.
 */
#include "StrToInt64.h"
#include "Exception.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(StrToInt64, AcceptedForms) {
    // Hexadecimal digits fill the 64 bits as a pattern, so sixteen F give -1 and
    // "$8000000000000000" the minimum. A sign goes before the prefix: "-$10" is -16.
    struct Caso {
        const char* texto;
        std::int64_t valor;
    } casos[] = {
        {"0", 0},
        {"33", 33},
        {"0033", 33},
        {"   33", 33},
        {"+33", 33},
        {"-3", -3},
        {"  -0", 0},
        {"4294967329", 4294967329LL},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"$21", 33},
        {"x21", 33},
        {"X21", 33},
        {"0x21", 33},
        {"0X1f", 31},
        {"-$10", -16},
        {" +0xff", 255},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"$00000000000000000001", 1},
        {"$8000000000000000", std::numeric_limits<std::int64_t>::min()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(nfse::StrToInt64(QString::fromLatin1(c.texto)), c.valor);
    }
}

TEST(StrToInt64, RefusedTextsRaiseTheConversionError) {
    // Spaces may lead, but a tab may not. The limits are crossed by one on either side, and
    // "$10000000000000000" needs a 65th bit; the length alone is no reason to refuse, as leading
    // zeros are accepted.
    const char* textos[] = {
        "",
        "   ",
        "12a",
        "33 ",
        "\t33",
        "3 3",
        "+",
        "-",
        "+-1",
        "- 1",
        "$",
        "0x",
        "x",
        "00x1",
        "$G",
        "1.0",
        "1e3",
        "0x-1",
        "$ 1",
        "9223372036854775808",
        "-9223372036854775809",
        "99999999999999999999",
        "$10000000000000000",
        "０",
    };
    for (const char* texto : textos) {
        // UTF-8 matters for the last entry, a full-width zero that must not count as a digit.
        const QString t = QString::fromUtf8(texto);
        SCOPED_TRACE(texto);
        try {
            nfse::StrToInt64(t);
            ADD_FAILURE() << "no error raised";
        } catch (const EConvertError& e) {
            EXPECT_EQ(mensagemDe(e), QStringLiteral("'%1' is not a valid integer value").arg(t));
        }
    }
}

TEST(StrToInt64, DecimalOnlyReadingRefusesThePrefixes) {
    EXPECT_EQ(nfse::lerInt64(u"0101", false), 101);
    EXPECT_EQ(nfse::lerInt64(u"$65", false), std::nullopt);
    EXPECT_EQ(nfse::lerInt64(u"0x65", false), std::nullopt);
    EXPECT_EQ(nfse::lerInt64(u"1.01", false), std::nullopt);
}

} // namespace
