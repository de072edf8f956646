// The stand-in's collation for text columns, the firm's server's: no accents, no case, no trailing
// blanks. Plain ASCII is compared in place; the order must be the one folding gives.
#include "Collation.h"
#include "Database.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

} // namespace

TEST(Collation, PlainAsciiOrdersAsFoldingDoes) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "abc", 0},
        {"ABC", "abc", 0},
        {"abc  ", "abc", 0},
        {"abc", "abd", -1},
        {"ab", "abc", -1},
        {" abc", "abc", -1}, // leading blanks count
        {"a c", "ac", -1},
        {"A", "[", 1}, // case is folded before comparing: 'a' comes after '['
        {"Z", "_", 1},
        {"a", "`", 1},
        {"0", "A", -1},
        {"", "", 0},
        {"", "   ", 0},
        {"a\tb", "a b", -1},
        {"S\xc3\xa3o Paulo", "SAO PAULO", 0},
        {"S\xc3\xa3o Paulo", "sao paulp", -1},
        {"\xc3\x81gua", "agua  ", 0},
        {"\xc3\xa7", "C", 0},
        {"\xc3\x87"
         "A",
         "cb", -1},
        {"caf\xc3\xa9", "cafe", 0},
        {"caf\xc3\xa9", "cafz", -1},
        {"\xc3\xa0", "[", 1},
        {"\xc3\xa6", "z", 1}, // a letter with no decomposition stays itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " <> " + c.b);
        EXPECT_EQ(sign(collation::compare(c.a, c.b)), c.expected);
        EXPECT_EQ(sign(collation::compare(c.b, c.a)), -c.expected);
        EXPECT_EQ(sign(collation::compareFolded(c.a, c.b)), c.expected);
    }
}

// Every pair of short texts over the characters where case folding and the ASCII order meet.
TEST(Collation, ThePlainAsciiWayAgreesWithFoldingOnEveryPair) {
    const std::vector<std::string> units = {"A", "a", "Z", "z", "[", "_",    "`",    "@",
                                            "{", "~", " ", "0", "9", "\x01", "\x7f", "\xc3\xa1"};
    std::vector<std::string> texts{""};
    for (const std::string& u : units) {
        texts.push_back(u);
        for (const std::string& v : units)
            texts.push_back(u + v);
    }
    int disagreements = 0;
    for (const std::string& a : texts)
        for (const std::string& b : texts)
            if (sign(collation::compare(a, b)) != sign(collation::compareFolded(a, b)) &&
                ++disagreements < 10)
                ADD_FAILURE() << '"' << a << "\" <> \"" << b << '"';
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(texts.size(), 200u);
}

// A text column with an index finds, through the index, the rows the collation calls equal.
TEST(Collation, AnIndexedTextColumnFindsWhatTheCollationCallsEqual) {
    Database db{QString(), QString()};
    db.execScript(
        QStringLiteral("CREATE TABLE CIDADE (ID INTEGER PRIMARY KEY, NOME VARCHAR(60) COLLATE PTBR);"
                       "CREATE INDEX CIDADE_NOME ON CIDADE(NOME);"
                       "INSERT INTO CIDADE VALUES (1, 'São Paulo'), (2, 'Sao Paulo  '), (3, 'Santos'),"
                       "(4, 'SÃO PAULO'), (5, 'Osasco'), (6, 'ITU'), (7, 'itú');"));
    EXPECT_EQ(db.select(QStringLiteral("SELECT ID FROM CIDADE WHERE NOME = 'sao paulo' ORDER BY ID"), false),
              QByteArray(R"([{"ID":1},{"ID":2},{"ID":4}])"));
    EXPECT_EQ(db.select(QStringLiteral("SELECT ID FROM CIDADE WHERE NOME = 'Itu' ORDER BY ID"), false),
              QByteArray(R"([{"ID":6},{"ID":7}])"));
    EXPECT_EQ(db.select(QStringLiteral("SELECT ID FROM CIDADE ORDER BY NOME, ID"), false),
              QByteArray(R"([{"ID":6},{"ID":7},{"ID":5},{"ID":3},{"ID":1},{"ID":2},{"ID":4}])"));
}
