/*
 * Checks the JSON that DataSetToJSON writes for in-memory tables by comparing whole byte strings,
 * so member order, spacing and number form all count. Each table goes through the same order of
 * calls: field definitions, CreateDataSet, then Append, field values and Post for a row.
 * Single-column cases run through oneField, while the tests on order, cursor position, assigned
 * fields and nesting build their own tables. Most results are read through bodyOf, which also
 * passes on the choice between all fields and only the assigned ones.
 */
#include "DataSetConverter.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace {

// An empty result becomes a marker that is not JSON, so a test expecting an array fails with a
// readable mismatch instead of dereferencing an empty optional.
QByteArray bodyOf(TFDMemTable& t, TJSONFields fields = TJSONFields::All) {
    const auto json = DataSetToJSON(t, fields);
    return json ? *json : QByteArray("<nothing>");
}

// One row, one field of the given kind, holding `value` (an invalid QVariant leaves it null).
QByteArray oneField(TFieldType type, const QVariant& value, const QString& origin = QString(), int size = 0) {
    TFDMemTable t;
    // Add returns the new definition by reference, which lets the origin be set on it before
    // CreateDataSet builds the fields.
    t.FieldDefs().Add(QStringLiteral("X"), type, size).Origin = origin;
    t.CreateDataSet();
    t.Append();
    if (value.isValid())
        t.Fields(0)->SetValue(value);
    t.Post();
    return bodyOf(t);
}

// ID, NOME, DATA is not alphabetical order, so output with sorted keys, as QJsonObject would give,
// fails here. DATA is never set and must still appear, as null.
TEST(DataSetConverter, WritesMembersInFieldOrderWithNulls) {
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftInteger);
    t.FieldDefs().Add(QStringLiteral("NOME"), TFieldType::ftString, 10);
    t.FieldDefs().Add(QStringLiteral("DATA"), TFieldType::ftDate);
    t.CreateDataSet();
    t.Append();
    t.FieldByName(QStringLiteral("ID"))->SetAsInteger(12);
    t.FieldByName(QStringLiteral("NOME"))->SetAsString(QStringLiteral("ABC"));
    t.Post();
    EXPECT_EQ(bodyOf(t), QByteArray(R"([{"ID":12,"NOME":"ABC","DATA":null}])"));
}

// What a null becomes depends on the kind: text, memo and blob give "", integers and floats 0,
// booleans false, while currency, BCD, time and time stamp give null. Currency is a string with a
// decimal comma and two to four places, so 1234.5 gives "1234,50" and -0.12345 rounds to
// "-0,1235". An auto-increment field is left out altogether.
TEST(DataSetConverter, WritesEachKindInItsFixedForm) {
    // 100 bytes encode to more than 76 Base64 characters, so the expected text has one line break,
    // after character 76, written as escaped CR and LF inside the JSON string.
    const QByteArray hundred(100, '\x07');
    struct Case {
        const char* name;
        TFieldType type;
        // Empty braces make an invalid QVariant, which oneField takes as a null.
        QVariant value;
        // For booleans, "integer" selects 1 or 0, whatever its case or surrounding spaces; another
        // origin keeps true or false.
        QString origin;
        QByteArray expected;
    } cases[] = {
        {"text", TFieldType::ftString, QStringLiteral("Ação \"x\"\\\n"), {}, R"([{"X":"Ação \"x\"\\\n"}])"},
        {"null text", TFieldType::ftWideString, {}, {}, R"([{"X":""}])"},
        {"null memo", TFieldType::ftMemo, {}, {}, R"([{"X":""}])"},
        {"null integer", TFieldType::ftSmallint, {}, {}, R"([{"X":0}])"},
        {"large integer",
         TFieldType::ftLargeint,
         QVariant::fromValue<qlonglong>(123456789012345LL),
         {},
         R"([{"X":123456789012345}])"},
        {"null large integer", TFieldType::ftLargeint, {}, {}, R"([{"X":0}])"},
        {"boolean", TFieldType::ftBoolean, true, {}, R"([{"X":true}])"},
        {"null boolean", TFieldType::ftBoolean, {}, {}, R"([{"X":false}])"},
        {"boolean as integer", TFieldType::ftBoolean, true, QStringLiteral(" integer "), R"([{"X":1}])"},
        {"null boolean as integer", TFieldType::ftBoolean, {}, QStringLiteral("Integer"), R"([{"X":0}])"},
        {"boolean of unknown origin", TFieldType::ftBoolean, false, QStringLiteral("Outra"),
         R"([{"X":false}])"},
        {"float", TFieldType::ftFloat, 6.5, {}, R"([{"X":6.5}])"},
        {"null float", TFieldType::ftFloat, {}, {}, R"([{"X":0}])"},
        {"currency", TFieldType::ftCurrency, 1234.5, {}, R"([{"X":"1234,50"}])"},
        {"currency, three places", TFieldType::ftCurrency, 2.125, {}, R"([{"X":"2,125"}])"},
        {"currency, four places", TFieldType::ftCurrency, -0.12345, {}, R"([{"X":"-0,1235"}])"},
        {"null currency", TFieldType::ftCurrency, {}, {}, R"([{"X":null}])"},
        {"bcd", TFieldType::ftBCD, 6.25, {}, R"([{"X":6.25}])"},
        {"null bcd", TFieldType::ftFMTBcd, {}, {}, R"([{"X":null}])"},
        {"date", TFieldType::ftDate, QDate(2024, 3, 5), {}, R"([{"X":"2024-03-05"}])"},
        {"time", TFieldType::ftTime, QTime(7, 8, 9), {}, R"([{"X":"07:08:09"}])"},
        {"null time", TFieldType::ftTime, {}, {}, R"([{"X":null}])"},
        {"date-time",
         TFieldType::ftDateTime,
         QDateTime(QDate(2024, 3, 5), QTime(17, 8, 9)),
         {},
         R"([{"X":"2024-03-05 17:08:09"}])"},
        {"null time stamp", TFieldType::ftTimeStamp, {}, {}, R"([{"X":null}])"},
        {"null blob", TFieldType::ftBlob, {}, {}, R"([{"X":""}])"},
        {"blob of 100 bytes",
         TFieldType::ftBlob,
         hundred,
         {},
         "[{\"X\":\"" + hundred.toBase64().left(76) + "\\r\\n" + hundred.toBase64().mid(76) + "\"}]"},
        {"auto-increment", TFieldType::ftAutoInc, 5, {}, "[{}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(oneField(c.type, c.value, c.origin), c.expected);
    }
    // 100 bytes make 34 groups of four characters, 136 in all, which leaves 60 for the second line
    // of the blob case.
    EXPECT_EQ(hundred.toBase64().size(), 136);
}

TEST(DataSetConverter, RefusesKindsTheServerCannotRead) {
    for (TFieldType type : {TFieldType::ftWord, TFieldType::ftByte, TFieldType::ftFixedChar,
                            TFieldType::ftGuid, TFieldType::ftExtended, TFieldType::ftBytes}) {
        TFDMemTable t;
        // A supported column comes first, so the message has to name the column that failed and
        // not merely the first one.
        t.FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftInteger);
        t.FieldDefs().Add(QStringLiteral("ESTRANHO"), type);
        t.CreateDataSet();
        // The row is needed because a table without rows yields no array; its values stay null, so
        // the refusal rests on the field type alone.
        t.Append();
        t.Post();
        try {
            DataSetToJSON(t);
            ADD_FAILURE() << "converted an unsupported field";
        } catch (const EDataSetConverterException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Cannot find type for field \"ESTRANHO\""));
        }
    }
    EXPECT_THROW(TDataSetConverter(nullptr).RecordToJSONObject(), EDataSetConverterException);
}

TEST(DataSetConverter, WritesEveryRowAndLeavesTheTableWhereItWas) {
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftInteger);
    t.CreateDataSet();
    EXPECT_FALSE(DataSetToJSON(t).has_value()); // an empty table gives no array

    for (int i = 1; i <= 3; ++i) {
        t.Append();
        t.Fields(0)->SetAsInteger(i);
        t.Post();
    }
    // The appends leave the cursor on the last row, so the middle one is chosen: neither a rewind
    // to the start nor a stop at the end would pass.
    t.SetRecNo(2);
    EXPECT_EQ(bodyOf(t), QByteArray(R"([{"ID":1},{"ID":2},{"ID":3}])"));
    EXPECT_EQ(t.RecNo(), 2);
}

// CONFIG_OBS is never touched, so the assigned form omits it and the full form writes it as "".
TEST(DataSetConverter, AnUpdateCarriesOnlyWhatWasFetchedOrSet) {
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("CONFIG_FK_EMP"), TFieldType::ftInteger);
    t.FieldDefs().Add(QStringLiteral("CONFIG_ULT_NSU"), TFieldType::ftFloat);
    t.FieldDefs().Add(QStringLiteral("CONFIG_BLOQUEIO"), TFieldType::ftDateTime);
    t.FieldDefs().Add(QStringLiteral("CONFIG_OBS"), TFieldType::ftString, 20);
    t.CreateDataSet();
    t.Append();
    t.FieldByName(QStringLiteral("CONFIG_FK_EMP"))->SetAsInteger(3);
    t.Post();
    // CONFIG_FK_EMP was set before the first Post and must still count as assigned after this
    // second edit.
    t.Edit();
    t.FieldByName(QStringLiteral("CONFIG_ULT_NSU"))->SetAsFloat(1500);
    // Clearing counts as setting: the field is written as null, not dropped.
    t.FieldByName(QStringLiteral("CONFIG_BLOQUEIO"))->Clear();
    t.Post();
    EXPECT_EQ(bodyOf(t, TJSONFields::Assigned),
              QByteArray(R"([{"CONFIG_FK_EMP":3,"CONFIG_ULT_NSU":1500,"CONFIG_BLOQUEIO":null}])"));
    EXPECT_EQ(
        bodyOf(t),
        QByteArray(R"([{"CONFIG_FK_EMP":3,"CONFIG_ULT_NSU":1500,"CONFIG_BLOQUEIO":null,"CONFIG_OBS":""}])"));
}

TEST(DataSetConverter, NestedTablesFollowTheirOrigin) {
    // All three fields share this one table, so rows appended to it later show up without touching
    // the outer row again.
    auto nested = std::make_shared<TFDMemTable>();
    nested->FieldDefs().Add(QStringLiteral("N"), TFieldType::ftInteger);
    nested->CreateDataSet();

    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("OBJ"), TFieldType::ftDataSet).Origin = QStringLiteral("JSONObject");
    t.FieldDefs().Add(QStringLiteral("ARR"), TFieldType::ftDataSet).Origin = QStringLiteral("jsonarray ");
    t.FieldDefs().Add(QStringLiteral("OUT"), TFieldType::ftDataSet).Origin = QStringLiteral("Unknown");
    t.CreateDataSet();
    for (int i = 0; i < 3; ++i)
        t.Fields(i)->SetNestedDataSet(nested);
    t.Append();
    t.Post();
    EXPECT_EQ(bodyOf(t), QByteArray("[{}]")); // nested tables without rows add nothing

    for (int i = 1; i <= 2; ++i) {
        nested->Append();
        nested->Fields(0)->SetAsInteger(i);
        nested->Post();
    }
    // The object form carries a single row, here the last one appended, while the array form
    // carries both. OUT has an unknown origin and stays out even when the nested table has rows.
    EXPECT_EQ(bodyOf(t), QByteArray(R"([{"OBJ":{"N":2},"ARR":[{"N":1},{"N":2}]}])"));
}

} // namespace
