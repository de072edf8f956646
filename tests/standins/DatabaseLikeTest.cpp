// LIKE as the stand-in's database reads it: the firm's server's wildcards and sets, compared without
// case, accents or trailing blanks, in bounded time.
#include "Database.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

QByteArray like(Database& db, const QString& value, const QString& pattern) {
    return db.select(QStringLiteral("SELECT CASE WHEN %1 LIKE %2 THEN 1 ELSE 0 END AS N").arg(value, pattern),
                     false);
}

} // namespace

TEST(DatabaseLike, WildcardsSetsEscapesAndTheServersCollation) {
    Database db{QString(), QString()};
    struct Case {
        const char* value;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"'abc'", "'a%c'", true},
        {"'abc'", "'a%b'", false},
        {"'abc'", "'[a-b]%'", true},
        {"'abc'", "'[^a]%'", false},
        {"'a%c'", "'a!%c' ESCAPE '!'", true},
        {"'abc'", "'a!%c' ESCAPE '!'", false},
        {"'ABC'", "'abc'", true},
        {"'S\xc3\xa3o Paulo  '", "'sao%'", true},
        {"''", "'%'", true},
        {"'ab'", "'a_'", true},
        {"'a'", "'a_'", false},
        {"'abcabd'", "'%ab_'", true},
        {"'abcab'", "'%abd%'", false},
        {"'aXbXc'", "'%b%c'", true},
        {"'x[y'", "'x[y'", true},
        // Many % against a long value: a backtracking matcher would not finish this in a lifetime.
        {"REPLACE(HEX(ZEROBLOB(1500)), '0', 'a')", "'%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b'",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " LIKE " + c.pattern);
        EXPECT_EQ(like(db, QString::fromUtf8(c.value), QString::fromUtf8(c.pattern)),
                  c.matches ? QByteArray("[{\"N\":1}]") : QByteArray("[{\"N\":0}]"));
    }
}

// Past its step budget a match is refused with an error instead of holding the database.
TEST(DatabaseLike, AMatchTooCostlyIsRefused) {
    Database db{QString(), QString()};
    try {
        like(db, QStringLiteral("REPLACE(HEX(ZEROBLOB(50000)), '0', 'a')"),
             u'\'' + QString(u'%') + QString(4000, u'_') + QStringLiteral("b'"));
        ADD_FAILURE() << "not refused";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message.contains(QStringLiteral("padrão LIKE complexo demais")))
            << e.message.toStdString();
    }
    EXPECT_EQ(like(db, QStringLiteral("'a'"), QStringLiteral("'a'")), QByteArray("[{\"N\":1}]"));
}
