#include "SqlText.h"
#include "Exception.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(SqlText, QuotesValuesAndRefusesControlCharacters) {
    EXPECT_EQ(SqlText::QuotedStr(QStringLiteral("D'Ávila")), QStringLiteral("'D''Ávila'"));
    EXPECT_EQ(SqlText::QuotedStr(QString()), QStringLiteral("''"));
    EXPECT_THROW(SqlText::QuotedStr(QStringLiteral("a\nb")), Exception);
    EXPECT_EQ(SqlText::LikeContains(QStringLiteral("10%_[x]'")), QStringLiteral("'%10[%][_][[]x]''%'"));
    EXPECT_EQ(SqlText::Id(42), QStringLiteral("42"));
}

} // namespace
