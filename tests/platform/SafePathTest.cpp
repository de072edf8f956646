#include "SafePath.h"

#include <gtest/gtest.h>

TEST(SafePath, OneComponentThatCannotLeaveItsFolder) {
    struct Caso {
        const char* entrada;
        const char* saida;
    };
    const Caso casos[] = {
        {"Fornecedor Ltda", "Fornecedor Ltda"},
        {"../../etc", ".._.._etc"},
        {"a/b\\c:d", "a_b_c_d"},
        {"..", "_"},
        {". .", "_"},
        {"", "_"},
        {"  nome  ", "nome"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(safePathComponent(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.saida)) << c.entrada;
}

// A name longer than a file system takes is cut to fit, never in the middle of a character.
TEST(SafePath, ALongNameIsCutToTheBytesOfOneComponent) {
    struct Caso {
        const char* nome;
        QString unidade;
        qsizetype bytesPorUnidade;
    };
    const Caso casos[] = {
        {"ASCII", QStringLiteral("A"), 1},
        {"accents", QStringLiteral("Ç"), 2},
        {"CJK", QString::fromUtf8("\xE6\x9D\xB1"), 3},
        {"beyond the basic plane", QString::fromUtf8("\xF0\x9F\x98\x80"), 4},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString longo = c.unidade.repeated(300);
        const QString cortado = safePathComponent(longo);
        const QByteArray utf8 = cortado.toUtf8();
        EXPECT_LE(utf8.size(), maxPathComponentBytes);
        EXPECT_GT(utf8.size(), maxPathComponentBytes - c.bytesPorUnidade);
        EXPECT_EQ(utf8.size() % c.bytesPorUnidade, 0) << "a character was split";
        EXPECT_TRUE(longo.startsWith(cortado));
        EXPECT_EQ(QString::fromUtf8(utf8), cortado);
    }
    const QString exato(maxPathComponentBytes, u'a');
    EXPECT_EQ(safePathComponent(exato), exato) << "a name that fits is kept whole";
}
