#include "TFDMemTable.h"
#include "Exception.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The shape of a processing-queue read: an id, a key of fixed width, a memo, a date-time.
void declareQueue(TFDMemTable& t) {
    t.FieldDefs().Add(QStringLiteral("NFPROC_ID"), TFieldType::ftInteger);
    t.FieldDefs().Add(QStringLiteral("NFPROC_CHAVE"), TFieldType::ftString, 44);
    t.FieldDefs().Add(QStringLiteral("NFPROC_TIPO"), TFieldType::ftString, 3);
    t.FieldDefs().Add(QStringLiteral("NFPROC_XML"), TFieldType::ftMemo);
    t.FieldDefs().Add(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"), TFieldType::ftDateTime);
    t.CreateDataSet();
}

void appendQueueRow(TFDMemTable& t, int id, const QString& tipo) {
    t.Append();
    t.FieldByName(QStringLiteral("NFPROC_ID"))->SetAsInteger(id);
    t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(tipo);
    t.Post();
}

QList<int> ids(TFDMemTable& t) {
    QList<int> out;
    for (t.First(); !t.Eof(); t.Next())
        out << t.FieldByName(QStringLiteral("NFPROC_ID"))->AsInteger();
    return out;
}

TEST(TFDMemTable, TextIsCutToItsWidthAndMemosAreNot) {
    TFDMemTable t;
    declareQueue(t);
    t.Append();
    t.FieldByName(QStringLiteral("nfproc_tipo"))->SetAsString(QStringLiteral("NFE-X"));
    const QString longXml(5000, u'x');
    t.FieldByName(QStringLiteral("NFPROC_XML"))->SetAsString(longXml);
    t.Post();
    EXPECT_EQ(t.FieldByName(QStringLiteral("NFPROC_TIPO"))->AsString(), QStringLiteral("NFE"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("NFPROC_XML"))->AsString(), longXml);
}

TEST(TFDMemTable, FieldsAreFoundWithoutRegardToCase) {
    TFDMemTable t;
    declareQueue(t);
    EXPECT_EQ(t.FindField(QStringLiteral("nfproc_chave")), t.Fields(1));
    EXPECT_EQ(t.FieldByName(QStringLiteral("NfProc_Chave"))->FieldName(), QStringLiteral("NFPROC_CHAVE"));
    EXPECT_EQ(t.FindField(QStringLiteral("NFPROC_NADA")), nullptr);
    EXPECT_THROW(t.FieldByName(QStringLiteral("NFPROC_NADA")), Exception);
    EXPECT_THROW(t.FieldDefs().Add(QStringLiteral("nfproc_id"), TFieldType::ftInteger), Exception);
}

TEST(TFDMemTable, RemembersWhichFieldsWereSetOrFetched) {
    TFDMemTable t;
    declareQueue(t);
    t.Append();
    t.FieldByName(QStringLiteral("NFPROC_ID"))->SetAsInteger(7);
    t.FieldByName(QStringLiteral("NFPROC_DATA_HORA_GRAVACAO"))->Clear(); // emptied on purpose: assigned
    t.Post();
    std::vector<bool> assigned;
    for (int i = 0; i < t.FieldCount(); ++i)
        assigned.push_back(t.Fields(i)->IsAssigned());
    EXPECT_EQ(assigned, (std::vector<bool>{true, false, false, false, true}));

    t.Edit();
    t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(QStringLiteral("N"));
    t.Cancel(); // a cancelled change is not a change
    EXPECT_FALSE(t.FieldByName(QStringLiteral("NFPROC_TIPO"))->IsAssigned());
    EXPECT_TRUE(t.FieldByName(QStringLiteral("NFPROC_TIPO"))->IsNull());

    t.Edit();
    t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(QStringLiteral("N"));
    t.Post();
    EXPECT_TRUE(t.FieldByName(QStringLiteral("NFPROC_TIPO"))->IsAssigned());
    EXPECT_TRUE(t.FieldByName(QStringLiteral("NFPROC_ID"))->IsAssigned());
}

TEST(TFDMemTable, WritesNeedEditOrInsertAndEditingAnEmptyTableAppends) {
    TFDMemTable t;
    declareQueue(t);
    EXPECT_THROW(t.FieldByName(QStringLiteral("NFPROC_ID"))->SetAsInteger(1), Exception);
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_TRUE(t.FieldByName(QStringLiteral("NFPROC_ID"))->IsNull()); // no row: reads are null
    t.Edit();
    EXPECT_EQ(t.State(), TDataSetState::dsInsert);
    t.FieldByName(QStringLiteral("NFPROC_ID"))->SetAsInteger(1);
    t.Next(); // moving posts the pending row
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(t.RecordCount(), 1);

    TFDMemTable closed;
    EXPECT_THROW(closed.Append(), Exception);
}

TEST(TFDMemTable, NavigatesAndDeletesTheWayLoopsExpect) {
    TFDMemTable t;
    declareQueue(t);
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Bof());
    for (int i = 1; i <= 5; ++i)
        appendQueueRow(t, i, i % 2 ? QStringLiteral("P") : QStringLiteral("N"));
    EXPECT_EQ(t.RecordCount(), 5);
    EXPECT_EQ(ids(t), QList<int>({1, 2, 3, 4, 5}));
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.RecNo(), 5); // Eof stays on the last row

    // The classic filter-by-deleting loop, ending on a deleted last row.
    t.First();
    while (!t.Eof()) {
        if (t.FieldByName(QStringLiteral("NFPROC_TIPO"))->AsString() == QStringLiteral("P"))
            t.Delete();
        else
            t.Next();
    }
    EXPECT_EQ(ids(t), QList<int>({2, 4}));

    t.First();
    t.Insert(); // before the current row
    t.FieldByName(QStringLiteral("NFPROC_ID"))->SetAsInteger(9);
    t.Post();
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_EQ(ids(t), QList<int>({9, 2, 4}));

    t.Append();
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 3);

    t.EmptyDataSet();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_THROW(t.Delete(), Exception);
}

TEST(TFDMemTable, BookmarksSurviveOtherRowsComingAndGoing) {
    TFDMemTable t;
    declareQueue(t);
    for (int i = 1; i <= 3; ++i)
        appendQueueRow(t, i, QStringLiteral("N"));
    t.SetRecNo(2);
    const TBookmark mark = t.GetBookmark();
    t.First();
    t.Delete();
    appendQueueRow(t, 4, QStringLiteral("N"));
    ASSERT_TRUE(t.BookmarkValid(mark));
    t.GotoBookmark(mark);
    EXPECT_EQ(t.FieldByName(QStringLiteral("NFPROC_ID"))->AsInteger(), 2);
    t.Delete();
    EXPECT_FALSE(t.BookmarkValid(mark));
}

TEST(TFDMemTable, LocatesByOneOrSeveralFields) {
    TFDMemTable t;
    declareQueue(t);
    const QString keys[] = {QStringLiteral("35240100000000000191550010000000011000000010"),
                            QStringLiteral("35240100000000000191550010000000021000000020")};
    for (int i = 0; i < 2; ++i) {
        t.Append();
        t.FieldByName(QStringLiteral("NFPROC_ID"))->SetAsInteger(i + 1);
        t.FieldByName(QStringLiteral("NFPROC_CHAVE"))->SetAsString(keys[i]);
        t.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(QStringLiteral("Nfe"));
        t.Post();
    }
    struct Case {
        QString fields;
        QVariant values;
        TLocateOptions options;
        int expectedId; // 0: not found
    } cases[] = {
        {QStringLiteral("NFPROC_CHAVE"), keys[1], {}, 2},
        {QStringLiteral("nfproc_id"), QStringLiteral("1"), {}, 1},
        {QStringLiteral("NFPROC_TIPO"), QStringLiteral("NFE"), {}, 0},
        {QStringLiteral("NFPROC_TIPO"), QStringLiteral("NFE"), {true, false}, 1},
        {QStringLiteral("NFPROC_CHAVE"),
         QStringLiteral("3524010000000000019155001000000002"),
         {false, true},
         2},
        {QStringLiteral("NFPROC_TIPO;NFPROC_ID"), QVariantList{QStringLiteral("Nfe"), 2}, {}, 2},
        {QStringLiteral("NFPROC_XML"), QVariant(), {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.toStdString());
        t.Last();
        const bool found = t.Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.expectedId != 0);
        if (found)
            EXPECT_EQ(t.FieldByName(QStringLiteral("NFPROC_ID"))->AsInteger(), c.expectedId);
        else
            EXPECT_EQ(t.RecNo(), 2); // a failed search does not move
    }
}

TEST(TFDMemTable, ConvertsValuesToTheFieldKind) {
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("I"), TFieldType::ftInteger);
    t.FieldDefs().Add(QStringLiteral("F"), TFieldType::ftFloat);
    t.FieldDefs().Add(QStringLiteral("C"), TFieldType::ftCurrency);
    t.FieldDefs().Add(QStringLiteral("B"), TFieldType::ftFMTBcd, 2);
    t.FieldDefs().Add(QStringLiteral("D"), TFieldType::ftDate);
    t.FieldDefs().Add(QStringLiteral("DT"), TFieldType::ftDateTime);
    t.FieldDefs().Add(QStringLiteral("L"), TFieldType::ftBoolean);
    t.CreateDataSet();
    t.Append();

    struct Case {
        const char* field;
        QVariant input;
        const char* asString; // as the windows show it (pt-BR)
    } cases[] = {
        {"I", QStringLiteral(" 12 "), "12"},
        {"I", QStringLiteral(""), ""}, // empty text empties a number
        {"F", QStringLiteral("6,5"), "6,5"},
        {"F", QStringLiteral("6.5"), "6,5"},
        {"F", 1234567.25, "1234567,25"},
        {"C", 2.12549, "2,1255"},
        {"B", QStringLiteral("6.499"), "6,5"},
        {"D", QStringLiteral("31/01/2024"), "31/01/2024"},
        {"D", QStringLiteral("2024-01-31"), "31/01/2024"},
        {"DT", QStringLiteral("2024-01-31 10:20:30"), "31/01/2024 10:20:30"},
        {"DT", QStringLiteral("2024-01-31T10:20:30.000"), "31/01/2024 10:20:30"},
        {"DT", QStringLiteral("2024-01-31"), "31/01/2024"}, // midnight shows the date alone
        {"L", QStringLiteral("true"), "True"},
        {"L", 0, "False"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.input.toString().toStdString());
        TField* f = t.FieldByName(QString::fromLatin1(c.field));
        f->SetValue(c.input);
        EXPECT_EQ(f->AsString(), QString::fromUtf8(c.asString));
    }

    const char* bad[][3] = {
        {"I", "7", "12a"}, {"F", "7", "abc"}, {"D", "01/02/2024", "31/02/2024"}, {"L", "true", "talvez"}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b[0]);
        TField* f = t.FieldByName(QString::fromLatin1(b[0]));
        f->SetAsString(QString::fromLatin1(b[1]));
        const QString before = f->AsString();
        EXPECT_THROW(f->SetAsString(QString::fromLatin1(b[2])), EConvertError);
        EXPECT_EQ(f->AsString(), before); // a refused value leaves the old one
    }
    EXPECT_THROW(t.FieldByName(QStringLiteral("D"))->AsInteger(), EConvertError);
}

TEST(TFDMemTable, MovesWithItsRowsPositionAndFields) {
    auto origem = std::make_unique<TFDMemTable>();
    declareQueue(*origem);
    appendQueueRow(*origem, 1, QStringLiteral("NFE"));
    appendQueueRow(*origem, 2, QStringLiteral("CTE"));
    origem->First();
    origem->Next();

    TFDMemTable movida(std::move(*origem));
    origem.reset(); // the fields must no longer reach the table they came from
    ASSERT_TRUE(movida.Active());
    EXPECT_EQ(movida.RecNo(), 2);
    EXPECT_EQ(movida.FieldByName(QStringLiteral("NFPROC_TIPO"))->AsString(), QStringLiteral("CTE"));
    movida.Edit();
    movida.FieldByName(QStringLiteral("NFPROC_TIPO"))->SetAsString(QStringLiteral("MDF"));
    movida.Post();

    TFDMemTable destino;
    declareQueue(destino);
    appendQueueRow(destino, 9, QStringLiteral("OLD"));
    destino = std::move(movida);
    EXPECT_EQ(ids(destino), QList<int>({1, 2}));
    destino.Last();
    EXPECT_EQ(destino.FieldByName(QStringLiteral("NFPROC_TIPO"))->AsString(), QStringLiteral("MDF"));

    // What is left behind is a closed table that can be built again.
    EXPECT_FALSE(movida.Active()); // NOLINT(bugprone-use-after-move): the moved-from state is defined
    EXPECT_EQ(movida.FieldCount(), 0);
    declareQueue(movida);
    appendQueueRow(movida, 3, QStringLiteral("NFE"));
    EXPECT_EQ(ids(movida), QList<int>({3}));
}

} // namespace
