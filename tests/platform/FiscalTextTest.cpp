/*
 * Checks text and number helpers for fiscal documents against fixed inputs and expected results.
 * The tests share no fixture and mostly run tables, with the input as the trace, so a failure
 * names its row. The modulo 11 cases cover the arithmetic by itself, while the taxpayer cases
 * check whole numbers with their digits in place.
 */
#include "FiscalText.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

TEST(FiscalText, AccentsEscapesAndNumbers) {
    // Letters that Unicode splits into a base and a mark lose the mark. "€" and "ø" have no such
    // split and must come through unchanged.
    EXPECT_EQ(fiscaltext::removeAccents(QStringLiteral("ÁÉÍÓÚ àèìòù âêô ãõ ç Ç ñ ü € ø")),
              QStringLiteral("AEIOU aeiou aeo ao c C n u € ø"));
    EXPECT_EQ(fiscaltext::escapeXml(QStringLiteral("a&b<c>\"d'")),
              QStringLiteral("a&amp;b&lt;c&gt;&quot;d&#39;"));

    // Brazilian formatting would write 1234.5 as "1.234,50". With that locale as the default, the
    // results below show that formatDecimal ignores it and keeps a point and no grouping.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(fiscaltext::formatDecimal(1234.5, 2), QStringLiteral("1234.50"));
    // Rounding -0.001 to two places gives a negative zero, and its sign must not reach the text.
    EXPECT_EQ(fiscaltext::formatDecimal(-0.001, 2), QStringLiteral("0.00"));
    EXPECT_EQ(fiscaltext::formatDecimal(-1.5, 1), QStringLiteral("-1.5"));
    EXPECT_EQ(fiscaltext::formatDecimal(1.01, 2), QStringLiteral("1.01"));
}

TEST(FiscalText, TaxpayerNumbers) {
    struct Case {
        const char* digits;
        bool cnpj;
        bool valid;
    } cases[] = {
        {"11222333000181", true, true}, {"11222333000182", true, false}, {"45997418000153", true, true},
        {"1122233300018", true, false}, {"11144477735", false, true},    {"11144477736", false, false},
        {"12345678909", false, true},   {"1114447773a", false, false},
    };
    // The cnpj flag picks the validator. The refused rows have a last digit off by one, a digit
    // too few or a letter in last place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        const QString d = QString::fromLatin1(c.digits);
        EXPECT_EQ(c.cnpj ? fiscaltext::isValidCnpj(d) : fiscaltext::isValidCpf(d), c.valid);
    }
    EXPECT_EQ(fiscaltext::onlyDigits(QStringLiteral("11.222.333/0001-81")), QStringLiteral("11222333000181"));
}

} // namespace

TEST(FiscalText, Mod11CheckDigitsByTheirWeights) {
    struct Caso {
        const char* digitos;
        int pesoMaximo;
        int resto;
        int digito;
    };
    // Weights start at 2 on the rightmost digit, rise to pesoMaximo and then start again at 2. The
    // digit is 11 minus the remainder, or 0 for remainders 0 and 1. For "111444777" with weights
    // up to 10 the sum is 162, the remainder 8 and the digit 3; a maximum of 9 would give the
    // first digit weight 2 and another sum.
    const Caso casos[] = {
        {"261533", 9, 2, 9},                                      // 3*2+3*3+5*4+1*5+6*6+2*7 = 90
        {"0", 9, 0, 0},                                           // remainder 0 gives 0
        {"5", 9, 10, 1},                                          // 5*2 = 10
        {"3524011122233300018155001000000001100000000", 9, 1, 0}, // remainder 1 gives 0, too
        // The two check digits of the CPF 111.444.777-35, weights up to 10 and then 11.
        {"111444777", 10, 8, 3},
        {"1114447773", 11, 6, 5},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.digitos);
        const QString d = QString::fromLatin1(c.digitos);
        EXPECT_EQ(fiscaltext::mod11Remainder(d, c.pesoMaximo), c.resto);
        EXPECT_EQ(fiscaltext::mod11CheckDigit(d, c.pesoMaximo), c.digito);
    }
}

TEST(FiscalText, AccessKeyFormAndFederalUnits) {
    // The key ends in 7, though the modulo 11 test gets 0 for the same first 43 digits. Form
    // therefore means 44 digits and says nothing about the check digit.
    const QString chave = QStringLiteral("35240111222333000181550010000000011000000007");
    EXPECT_TRUE(fiscaltext::hasAccessKeyForm(chave));
    // The slash is the character just before "0", and the Arabic-Indic three is a digit to
    // Unicode, so only a test for ASCII 0 to 9 refuses both.
    for (const QString& ruim : {chave.left(43), chave + u'1', QStringLiteral("NFe") + chave.mid(3),
                                chave.left(43) + QStringLiteral("/"), QStringLiteral("3524 ") + chave.mid(5),
                                QString::fromUtf8("٣") + chave.mid(1), QString()})
        EXPECT_FALSE(fiscaltext::hasAccessKeyForm(ruim)) << ruim.toStdString();

    EXPECT_EQ(fiscaltext::ufCode(QStringLiteral("SP")), 35);
    EXPECT_EQ(fiscaltext::ufCode(QStringLiteral("TO")), 17);
    EXPECT_EQ(fiscaltext::ufCode(QStringLiteral("sp")), -1);
    EXPECT_EQ(fiscaltext::ufCode(QStringLiteral("EX")), -1);
    EXPECT_EQ(fiscaltext::ufAbbreviation(53), QStringLiteral("DF"));
    EXPECT_EQ(fiscaltext::ufAbbreviation(91), QString()) << "a national body, not a unit";
    int unidades = 0;
    // Walking the codes from 0 to 99 proves that the two lookups are inverses and that no code
    // beyond the 27 units has an abbreviation.
    for (int codigo = 0; codigo < 100; ++codigo) {
        const QString uf = fiscaltext::ufAbbreviation(codigo);
        if (uf.isEmpty())
            continue;
        ++unidades;
        EXPECT_EQ(fiscaltext::ufCode(uf), codigo) << uf.toStdString();
    }
    EXPECT_EQ(unidades, 27);
}

TEST(FiscalText, ExcerptCutsLongOutsideText) {
    EXPECT_EQ(fiscaltext::excerpt(QStringLiteral("curto")), QStringLiteral("curto"));
    const QString longo(1000, u'x');
    EXPECT_EQ(fiscaltext::excerpt(longo), QString(200, u'x') + QStringLiteral("..."));
    EXPECT_EQ(fiscaltext::excerpt(longo, 5), QStringLiteral("xxxxx..."));
    // A character beyond the basic plane is never cut in half.
    const QString emoji = QStringLiteral("ab") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("cd");
    // The emoji takes two UTF-16 units, at positions 2 and 3. A cut at 3 would fall between them,
    // so the excerpt stops at 2.
    EXPECT_EQ(fiscaltext::excerpt(emoji, 3), QStringLiteral("ab..."));
}
