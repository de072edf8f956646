/*
 * Checks the lookups between texts and values kept as two parallel lists, where a row is one
 * position in both. In either direction a later row overrides an earlier one, and texts are
 * matched by a comparison that folds only A to Z. A lookup that finds nothing still returns
 * something, so that result is pinned down as well.
 */
#include "FiscalNFSeXFuncoes.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using nfse::EnumValueToStr;
using nfse::StrToEnumValue;

// The empty text is a key like the others: in vazioDuasVezes it stands in rows 1 and 3, so the
// answer is 3. A miss returns the first value, such as 7 for "Ç" in letras, so only found tells it
// from a hit on row 0.
TEST(TabelasParalelas, TextToValueLastMatchWinsAndMissGivesFirstValue) {
    struct Tabela {
        std::vector<QStringView> textos;
        std::vector<int> valores;
    };
    const Tabela statusComVazio{{u"1", u"2", u""}, {0, 1, 1}};
    const Tabela vazioDuasVezes{{u"1", u"", u"2", u""}, {0, 1, 2, 3}};
    const Tabela letras{{u"C", u"ab", u"AB"}, {7, 8, 9}};
    const Tabela semLinhas{{}, {}};
    struct Caso {
        const Tabela* tabela;
        QStringView texto;
        int valor;
        bool found;
    } casos[] = {
        {&statusComVazio, u"2", 1, true},   {&statusComVazio, u"", 1, true},
        {&statusComVazio, u"1", 0, true},   {&statusComVazio, u"3", 0, false},
        {&statusComVazio, u" 1", 0, false}, {&statusComVazio, u"1 ", 0, false},
        {&vazioDuasVezes, u"", 3, true},    {&vazioDuasVezes, u"x", 0, false},
        {&letras, u"c", 7, true},           {&letras, u"C", 7, true},
        {&letras, u"Ab", 9, true},          {&letras, u"Ç", 7, false},
        {&semLinhas, u"", 0, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto.toString().toStdString());
        // Starts as the opposite of the expected answer, so a lookup that leaves it unset fails.
        bool found = !c.found;
        EXPECT_EQ(StrToEnumValue(found, c.texto, c.tabela->textos, c.tabela->valores), c.valor);
        EXPECT_EQ(found, c.found);
    }
}

// Value 1 stands beside both "B" and "C", and the later row gives the text.
TEST(TabelasParalelas, ValueToTextLastRowWins) {
    const std::vector<QStringView> textos{u"A", u"B", u"C"};
    const std::vector<int> valores{0, 1, 1};
    EXPECT_EQ(EnumValueToStr(0, textos, valores), QStringLiteral("A"));
    EXPECT_EQ(EnumValueToStr(1, textos, valores), QStringLiteral("C"));
    EXPECT_EQ(EnumValueToStr(2, textos, valores), QString());
    EXPECT_EQ(EnumValueToStr(-1, textos, valores), QString());
}

TEST(TabelasParalelas, CaseIsIgnoredForPlainLettersOnly) {
    EXPECT_TRUE(nfse::mesmoTexto(u"fintelISS", u"FINTELiss"));
    EXPECT_TRUE(nfse::mesmoTexto(u"", u""));
    EXPECT_FALSE(nfse::mesmoTexto(u"Betha", u"Betha "));
    // Letters beyond A to Z are compared as they are: "ſ" (long s) folds to "s" in Unicode.
    EXPECT_FALSE(nfse::mesmoTexto(u"SigISS", u"ſigISS"));
    EXPECT_FALSE(nfse::mesmoTexto(u"á", u"Á"));
}

} // namespace
