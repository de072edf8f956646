/*
 * Checks how JSON text becomes the rows of an in-memory table. A table with declared fields keeps
 * its layout, and members without a field are dropped; a table without fields takes its layout
 * from the JSON. A load replaces the earlier rows, and one that fails throws and leaves the table
 * empty but usable.
 */
#include "JsonRows.h"
#include "Exception.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The width of 10 matters below: "Fornecedor Longo Ltda" is cut to its first ten characters,
// "Fornecedor". CreateDataSet comes last because it builds the table from the definitions added
// before it.
void declare(TFDMemTable& t) {
    t.FieldDefs().Add(QStringLiteral("NFE_ID"), TFieldType::ftInteger);
    t.FieldDefs().Add(QStringLiteral("NFE_RAZAO_EMIT"), TFieldType::ftString, 10);
    t.FieldDefs().Add(QStringLiteral("NFE_VALOR"), TFieldType::ftFMTBcd, 2);
    t.FieldDefs().Add(QStringLiteral("NFE_DATA_EMISSAO"), TFieldType::ftDateTime);
    t.CreateDataSet();
}

TEST(JsonRows, LoadsDeclaredFieldsAndDropsTheRest) {
    TFDMemTable t;
    declare(t);
    loadJsonRows(
        t,
        R"([{"NFE_ID":1,"nfe_razao_emit":"Fornecedor Longo Ltda","EXTRA":"x","NFE_VALOR":6.50,"NFE_DATA_EMISSAO":"2026-12-01 10:00:00"},
                        {"NFE_ID":2,"NFE_RAZAO_EMIT":null}])");
    ASSERT_EQ(t.RecordCount(), 2);
    // Loading ends on the first row, so a caller can read at once without moving there.
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_EQ(t.FieldByName(QStringLiteral("NFE_RAZAO_EMIT"))->AsString(),
              QStringLiteral("Fornecedor")); // cut to width
    EXPECT_EQ(t.FieldByName(QStringLiteral("NFE_VALOR"))->AsFloat(), 6.5);
    EXPECT_EQ(t.FieldByName(QStringLiteral("NFE_DATA_EMISSAO"))->AsDateTime(),
              QDateTime(QDate(2026, 12, 1), QTime(10, 0)));
    EXPECT_EQ(t.FindField(QStringLiteral("EXTRA")), nullptr);
    t.Next();
    // A null member was fetched; a missing one was not, and an update leaves it alone.
    EXPECT_TRUE(t.FieldByName(QStringLiteral("NFE_RAZAO_EMIT"))->IsNull());
    EXPECT_TRUE(t.FieldByName(QStringLiteral("NFE_RAZAO_EMIT"))->IsAssigned());
    EXPECT_FALSE(t.FieldByName(QStringLiteral("NFE_VALOR"))->IsAssigned());
    EXPECT_EQ(t.FieldByName(QStringLiteral("NFE_VALOR"))->AsInteger(), 0);

    loadJsonRows(t, "[]");
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.FieldCount(), 4); // the layout stays for an insert
    // Reading a field with no current row gives 0 rather than an exception.
    EXPECT_EQ(t.FieldByName(QStringLiteral("NFE_ID"))->AsInteger(), 0);
}

TEST(JsonRows, NullOneObjectAndTablesWithoutFields) {
    TFDMemTable t;
    declare(t);
    // A row is loaded first, so the empty table after "null" shows that the old row was removed.
    loadJsonRows(t, R"([{"NFE_ID":9}])");
    loadJsonRows(t, "null");
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.Fields(0)->FieldName(), QStringLiteral("NFE_ID"));

    // An object outside an array counts as a single row.
    loadJsonRows(t, R"({"NFE_ID":3})");
    EXPECT_EQ(t.RecordCount(), 1);

    TFDMemTable bare;
    loadJsonRows(bare, R"([{"ID":7,"NOME":"Alfa","ATIVO":true,"TAXA":1.5}])");
    // Four members give four fields, whereas EXTRA found no place in the declared table above.
    ASSERT_EQ(bare.FieldCount(), 4);
    EXPECT_EQ(bare.FieldByName(QStringLiteral("ID"))->AsInteger(), 7);
    EXPECT_EQ(bare.FieldByName(QStringLiteral("NOME"))->AsString(), QStringLiteral("Alfa"));
    EXPECT_TRUE(bare.FieldByName(QStringLiteral("ATIVO"))->AsBoolean());
}

TEST(JsonRows, RefusesWhatIsNotRowsAndLeavesTheTableEmpty) {
    // The first three are not rows of objects at all. The last two have the right shape but a
    // value their field cannot hold, so the failure comes while a row is being filled.
    for (const char* bad :
         {"ERRO", "\"texto\"", "[1,2]", R"([{"NFE_ID":"doze"}])", R"([{"NFE_DATA_EMISSAO":"ontem"}])"}) {
        SCOPED_TRACE(bad);
        TFDMemTable t;
        declare(t);
        loadJsonRows(t, R"([{"NFE_ID":1}])");
        EXPECT_THROW(loadJsonRows(t, bad), Exception);
        EXPECT_TRUE(t.IsEmpty());
        // Back in browse state, no half-filled row is left pending for a later call to post.
        EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    }
}

} // namespace
