/*
 * Checks SqlTranslator, which rewrites the SQL Server dialect sent by the client into SQL that
 * SQLite accepts. The first test feeds a table of statements to one translator and compares the
 * whole output text, spaces included; the second calls two static helpers that answer with an
 * optional, empty when the text is not of their kind.
 */
#include "SqlTranslator.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(SqlTranslator, TurnsTheClientDialectIntoSqlite) {
    // The flag marks a column as text, and that decides what "+" becomes: NFE_SERIE + NFE_NUMERO
    // turns into "||", while NFE_ID + 1 stays a sum.
    const SqlTranslator translator({{QStringLiteral("NFE_NUMERO"), true},
                                    {QStringLiteral("NFE_SERIE"), true},
                                    {QStringLiteral("NFE_ID"), false}});
    struct Case {
        const char* in;
        // With it set, dbo.LOTES_DOC resolves to TRAMOS.LOTES_DOC; without it, the dbo prefix is
        // simply dropped.
        bool archive;
        const char* out;
    } cases[] = {
        {"SELECT * FROM dbo.NFE", false, "SELECT * FROM NFE"},
        {"SELECT * FROM TARVELIN.dbo.NFE N", false, "SELECT * FROM NFE N"},
        {"SELECT * FROM TRAMOS.dbo.LOTES_DOC", false, "SELECT * FROM TRAMOS.LOTES_DOC"},
        {"SELECT * FROM dbo.LOTES_DOC", true, "SELECT * FROM TRAMOS.LOTES_DOC"},
        {"SELECT N.NFE_ID FROM [NFE] N", false, "SELECT N.NFE_ID FROM \"NFE\" N"},
        {"SELECT TOP 1 NFE_ID FROM NFE ORDER BY NFE_ID DESC", false,
         "SELECT  NFE_ID FROM NFE ORDER BY NFE_ID DESC LIMIT 1"},
        {"SELECT DISTINCT TOP (5) NFE_ID FROM NFE;", false, "SELECT DISTINCT  NFE_ID FROM NFE LIMIT 5"},
        {"SELECT NFE_SERIE + '-' + NFE_NUMERO FROM NFE", false,
         "SELECT NFE_SERIE || '-' || NFE_NUMERO FROM NFE"},
        {"SELECT NFE_SERIE + NFE_NUMERO, NFE_ID + 1 FROM NFE", false,
         "SELECT NFE_SERIE || NFE_NUMERO, NFE_ID + 1 FROM NFE"},
        {"SELECT CAST(NFE_ID AS VARCHAR) + 'x'", false, "SELECT CAST(NFE_ID AS VARCHAR) || 'x'"},
        {"WHERE D BETWEEN '05.02.2026 00:00:00' AND '2026-05-02 23:59:59'", false,
         "WHERE D BETWEEN '2026-02-05 00:00:00' AND '2026-02-05 23:59:59'"},
        {"WHERE D >= '31.12.2025'", false, "WHERE D >= '2025-12-31 00:00:00'"},
        {"WHERE X = 'it''s 05.02.2026' AND Y = N'ação'", false,
         "WHERE X = 'it''s 05.02.2026' AND Y = 'ação'"},
        {"SELECT DATEADD(day, -1, GETDATE())", false, "SELECT DATEADD('day', -1, GETDATE())"},
        {"SELECT CONVERT(VARCHAR(10), D, 103)", false, "SELECT CONVERT('VARCHAR(10)', D, 103)"},
        {"SELECT 'a+b' -- dbo.x + 'y'\n", false, "SELECT 'a+b' -- dbo.x + 'y'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // UTF-8 on both sides keeps the accented literal N'ação' intact.
        EXPECT_EQ(translator.translate(QString::fromUtf8(c.in), c.archive), QString::fromUtf8(c.out));
    }
}

TEST(SqlTranslator, RecognisesTheSequenceQueryAndDayFirstDates) {
    EXPECT_EQ(SqlTranslator::nextValueFor(QStringLiteral("SELECT NEXT VALUE FOR GERA_ID_NFE AS ID")),
              QStringLiteral("GERA_ID_NFE"));
    // Case, outer spaces and the dbo prefix do not matter; the name comes back bare.
    EXPECT_EQ(
        SqlTranslator::nextValueFor(QStringLiteral(" select next value for dbo.S_PERFIL_USUARIO as id ")),
        QStringLiteral("S_PERFIL_USUARIO"));
    // The query must be the whole text: a second statement behind it gives no sequence name.
    EXPECT_FALSE(SqlTranslator::nextValueFor(QStringLiteral("SELECT NEXT VALUE FOR X AS ID; DELETE FROM NFE"))
                     .has_value());

    // A dashed date with a time is read year-day-month, so 13 is the day and 01 the month.
    EXPECT_EQ(SqlTranslator::dayFirstDate(QStringLiteral("2026-13-01 00:00:00")),
              QStringLiteral("2026-01-13 00:00:00"));
    EXPECT_FALSE(
        SqlTranslator::dayFirstDate(QStringLiteral("2026-01-13 00:00:00")).has_value()); // no 13th month
    EXPECT_FALSE(
        SqlTranslator::dayFirstDate(QStringLiteral("2026-01-13")).has_value()); // dates alone stay ISO
    EXPECT_FALSE(SqlTranslator::dayFirstDate(QStringLiteral("31.02.2026")).has_value());
}

} // namespace
