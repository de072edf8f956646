/*
 * Pins down how text from outside becomes part of a SQL statement. Values are quoted and escaped,
 * so nearly anything may go in, while sequence and column names cannot be quoted that way and are
 * either taken as they are or refused with an Exception. Column names must also match a list the
 * caller offers.
 */
#include "SqlText.h"
#include "Exception.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(SqlText, QuotesValuesAndRefusesControlCharacters) {
    EXPECT_EQ(SqlText::QuotedStr(QStringLiteral("D'Ávila")), QStringLiteral("'D''Ávila'"));
    EXPECT_EQ(SqlText::QuotedStr(QString()), QStringLiteral("''"));
    EXPECT_THROW(SqlText::QuotedStr(QStringLiteral("a\nb")), Exception);
    // The wildcards % and _ and the opening bracket each go inside brackets so that LIKE takes
    // them literally; a closing bracket alone needs nothing, and the quote is doubled as in
    // QuotedStr.
    EXPECT_EQ(SqlText::LikeContains(QStringLiteral("10%_[x]'")), QStringLiteral("'%10[%][_][[]x]''%'"));
    EXPECT_EQ(SqlText::Id(42), QStringLiteral("42"));
}

} // namespace

namespace {

TEST(SqlText, IdentifiersAreBareNamesOnly) {
    struct Caso {
        const char* nome;
        bool valido;
    };
    const Caso casos[] = {
        {"GERA_ID_EMPRESA", true},
        {"S_PERFIL_USUARIO", true},
        {"gera_id_nfe2", true},
        {"", false},
        {"1SEQ", false},
        {"_SEQ", false},
        {"GERA_ID; DROP TABLE EMPRESA", false},
        {"GERA_ID--", false},
        {"dbo.GERA_ID", false},
        {"GERA ID", false},
        {"GERA_ID'", false},
        {"SEQUÊNCIA", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString nome = QString::fromUtf8(c.nome);
        EXPECT_EQ(SqlText::IdentificadorValido(nome), c.valido);
        if (c.valido) {
            EXPECT_EQ(SqlText::Identificador(nome), nome);
        } else {
            EXPECT_THROW(SqlText::Identificador(nome), Exception);
        }
    }
    // Each of the 129 letters is allowed, so length alone is refused.
    EXPECT_FALSE(SqlText::IdentificadorValido(QString(129, u'A')));
}

TEST(SqlText, ColumnsComeOnlyFromTheOfferedList) {
    const QStringList permitidas{QStringLiteral("NFE_NUMERO"), QStringLiteral("NFE_RAZAO_EMIT")};
    EXPECT_EQ(SqlText::Coluna(QStringLiteral("NFE_NUMERO"), permitidas), QStringLiteral("NFE_NUMERO"));
    EXPECT_EQ(SqlText::Coluna(QStringLiteral(" nfe_razao_emit "), permitidas),
              QStringLiteral("NFE_RAZAO_EMIT"))
        << "the list's spelling is what enters the statement";
    // NFE_ID is a well-formed name, refused because the list lacks it. The catch lets the message
    // be checked too.
    for (const char* recusada : {"NFE_ID", "", "NFE_NUMERO DESC", "NFE_NUMERO;DELETE FROM NFE", "1"}) {
        SCOPED_TRACE(recusada);
        try {
            SqlText::Coluna(QString::fromUtf8(recusada), permitidas);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Coluna não permitida")))
                << e.message().toStdString();
        }
    }
    // A list entry that is not a bare name is a programming fault, refused too.
    EXPECT_THROW(SqlText::Coluna(QStringLiteral("A;B"), {QStringLiteral("A;B")}), Exception);
}

} // namespace
