#include "FiscalText.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

TEST(FiscalText, AccentsEscapesAndNumbers) {
    EXPECT_EQ(fiscaltext::removeAccents(QStringLiteral("ÁÉÍÓÚ àèìòù âêô ãõ ç Ç ñ ü € ø")),
              QStringLiteral("AEIOU aeiou aeo ao c C n u € ø"));
    EXPECT_EQ(fiscaltext::escapeXml(QStringLiteral("a&b<c>\"d'")),
              QStringLiteral("a&amp;b&lt;c&gt;&quot;d&#39;"));

    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(fiscaltext::formatDecimal(1234.5, 2), QStringLiteral("1234.50"));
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        const QString d = QString::fromLatin1(c.digits);
        EXPECT_EQ(c.cnpj ? fiscaltext::isValidCnpj(d) : fiscaltext::isValidCpf(d), c.valid);
    }
    EXPECT_EQ(fiscaltext::onlyDigits(QStringLiteral("11.222.333/0001-81")), QStringLiteral("11222333000181"));
}

} // namespace
