/*
 * Exercises TFDMemTableModel, the Qt item model over a TFDMemTable, by reading it as a view does:
 * through indexes, roles and headers. declarar defines the fields and opens the table, acrescentar
 * posts rows, and a model built afterwards shows what the table holds at that moment. Later
 * changes to the table stay out of the model until recarregar is called, which resets the model
 * and must leave the table's current record alone. Several tests attach QAbstractItemModelTester,
 * so an inconsistent index, count or reset signal stops them besides their own checks.
 */
#include "TFDMemTableModel.h"
#include "Exception.h"

#include "QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A registration grid's shape: one field of each kind the windows show.
void declarar(TFDMemTable& t) {
    // NOME is field 0, so in a model of all fields column 0 holds the name; the reload test reads
    // index(row, 0) on that basis.
    t.FieldDefs().Add(QStringLiteral("NOME"), TFieldType::ftString, 60);
    t.FieldDefs().Add(QStringLiteral("ID"), TFieldType::ftInteger);
    t.FieldDefs().Add(QStringLiteral("ALIQUOTA"), TFieldType::ftFloat);
    t.FieldDefs().Add(QStringLiteral("VALOR"), TFieldType::ftCurrency);
    t.FieldDefs().Add(QStringLiteral("EMISSAO"), TFieldType::ftDate);
    t.FieldDefs().Add(QStringLiteral("GRAVACAO"), TFieldType::ftDateTime);
    t.FieldDefs().Add(QStringLiteral("HORA"), TFieldType::ftTime);
    t.FieldDefs().Add(QStringLiteral("ATIVO"), TFieldType::ftBoolean);
    t.CreateDataSet();
}

// Fills only ID and NOME and posts the row, so the other six fields stay unassigned. The table
// must already be open, which declarar sees to.
void acrescentar(TFDMemTable& t, int id, const QString& nome) {
    t.Append();
    t.FieldByName(QStringLiteral("ID"))->SetAsInteger(id);
    t.FieldByName(QStringLiteral("NOME"))->SetAsString(nome);
    t.Post();
}

struct CasoDeCampo {
    const char* campo;
    QVariant valor;
    QString exibido;
    QVariant guardado;
};

TEST(TFDMemTableModel, TextoDeCadaTipoDeCampoComoATabelaMostra) {
    // The text shown and the value kept are checked apart: 1234.5 reads 1234,5 under DisplayRole
    // but comes back as the number 1234.5 under EditRole, and a date keeps its QDate behind the
    // day-first text. An ID set from an int is expected back as a 64-bit integer.
    const CasoDeCampo casos[] = {
        {"NOME", QStringLiteral("Empresa Ltda"), QStringLiteral("Empresa Ltda"),
         QStringLiteral("Empresa Ltda")},
        {"ID", 42, QStringLiteral("42"), QVariant::fromValue<qlonglong>(42)},
        {"ALIQUOTA", 1234.5, QStringLiteral("1234,5"), 1234.5},
        {"VALOR", 10.25, QStringLiteral("10,25"), 10.25},
        {"EMISSAO", QDate(2024, 1, 31), QStringLiteral("31/01/2024"), QDate(2024, 1, 31)},
        {"GRAVACAO", QDateTime(QDate(2024, 1, 31), QTime(10, 20, 30)), QStringLiteral("31/01/2024 10:20:30"),
         QDateTime(QDate(2024, 1, 31), QTime(10, 20, 30))},
        {"HORA", QTime(8, 5, 0), QStringLiteral("08:05:00"), QTime(8, 5, 0)},
        {"ATIVO", true, QStringLiteral("True"), true},
        // Null shows nothing and has no value.
        {"ID", QVariant(), QString(), QVariant()},
        {"EMISSAO", QVariant(), QString(), QVariant()},
    };
    for (const CasoDeCampo& caso : casos) {
        SCOPED_TRACE(caso.campo);
        TFDMemTable t;
        declarar(t);
        t.Append();
        t.FieldByName(QLatin1String(caso.campo))->SetValue(caso.valor);
        t.Post();
        TFDMemTableModel modelo(t);
        const QModelIndex i = modelo.index(0, modelo.coluna(QLatin1String(caso.campo)));
        ASSERT_TRUE(i.isValid());
        EXPECT_EQ(i.data(Qt::DisplayRole).toString(), caso.exibido);
        EXPECT_EQ(i.data(Qt::EditRole), caso.guardado);
    }
}

TEST(TFDMemTableModel, ColunasSaoOsCamposELinhasOsRegistros) {
    TFDMemTable t;
    declarar(t);
    acrescentar(t, 1, QStringLiteral("Primeira"));
    acrescentar(t, 2, QStringLiteral("Segunda"));
    TFDMemTableModel modelo(t);
    QAbstractItemModelTester tester(&modelo, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(modelo.rowCount(), 2);
    ASSERT_EQ(modelo.columnCount(), t.FieldCount());
    for (int c = 0; c < modelo.columnCount(); ++c) {
        EXPECT_EQ(modelo.headerData(c, Qt::Horizontal).toString(), t.Fields(c)->FieldName());
        EXPECT_EQ(modelo.campo(c), t.Fields(c)->FieldName());
    }
    // Column lookup ignores case: "nome" finds the field declared as NOME. A name the model lacks
    // gives -1, and a column one past the end gives an empty field name instead of an error.
    EXPECT_EQ(modelo.index(1, modelo.coluna(QStringLiteral("nome"))).data().toString(),
              QStringLiteral("Segunda"));
    EXPECT_EQ(modelo.coluna(QStringLiteral("NADA")), -1);
    EXPECT_TRUE(modelo.campo(modelo.columnCount()).isEmpty());
    EXPECT_FALSE(modelo.flags(modelo.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

TEST(TFDMemTableModel, ColunasEscolhidasComTitulos) {
    TFDMemTable t;
    declarar(t);
    acrescentar(t, 7, QStringLiteral("Sétima"));
    // A chosen column may be named in another case and takes the given title, while campo still
    // answers with the table's own spelling, NOME. An empty title, as for ID, falls back to the
    // field name.
    TFDMemTableModel modelo(
        t, {{QStringLiteral("nome"), QStringLiteral("Razão social")}, {QStringLiteral("ID"), {}}});
    QAbstractItemModelTester tester(&modelo, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_EQ(modelo.columnCount(), 2);
    EXPECT_EQ(modelo.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Razão social"));
    EXPECT_EQ(modelo.headerData(1, Qt::Horizontal).toString(), QStringLiteral("ID"));
    EXPECT_EQ(modelo.campo(0), QStringLiteral("NOME"));
    EXPECT_EQ(modelo.index(0, 0).data().toString(), QStringLiteral("Sétima"));
    EXPECT_EQ(modelo.index(0, 1).data().toString(), QStringLiteral("7"));
}

TEST(TFDMemTableModel, CampoEscolhidoQueATabelaNaoTemERecusado) {
    TFDMemTable t;
    declarar(t);
    EXPECT_THROW(TFDMemTableModel(t, {{QStringLiteral("NADA"), QStringLiteral("Nada")}}), Exception);
}

TEST(TFDMemTableModel, NumerosAlinhadosADireitaETextoAEsquerda) {
    TFDMemTable t;
    declarar(t);
    acrescentar(t, 1, QStringLiteral("Um"));
    TFDMemTableModel modelo(t);
    const auto alinhamento = [&](const char* campo) {
        return Qt::Alignment(
            modelo.index(0, modelo.coluna(QLatin1String(campo))).data(Qt::TextAlignmentRole).toInt());
    };
    EXPECT_TRUE(alinhamento("ID").testFlag(Qt::AlignRight));
    EXPECT_TRUE(alinhamento("VALOR").testFlag(Qt::AlignRight));
    EXPECT_TRUE(alinhamento("NOME").testFlag(Qt::AlignLeft));
    EXPECT_TRUE(alinhamento("EMISSAO").testFlag(Qt::AlignLeft));
}

TEST(TFDMemTableModel, MostraATabelaComoEstavaAteRecarregar) {
    TFDMemTable t;
    declarar(t);
    acrescentar(t, 1, QStringLiteral("Um"));
    TFDMemTableModel modelo(t);
    QAbstractItemModelTester tester(&modelo, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Connected after construction, so it counts only the resets that recarregar causes.
    QSignalSpy reinicios(&modelo, &QAbstractItemModel::modelReset);

    acrescentar(t, 2, QStringLiteral("Dois"));
    t.First();
    t.Edit();
    t.FieldByName(QStringLiteral("NOME"))->SetAsString(QStringLiteral("Um mudado"));
    t.Post();
    // The second row and the new name in the first are both posted by now, yet the model still
    // answers with one row and the old name.
    EXPECT_EQ(modelo.rowCount(), 1);
    EXPECT_EQ(modelo.index(0, 0).data().toString(), QStringLiteral("Um"));

    modelo.recarregar();
    EXPECT_EQ(reinicios.count(), 1);
    ASSERT_EQ(modelo.rowCount(), 2);
    EXPECT_EQ(modelo.index(0, 0).data().toString(), QStringLiteral("Um mudado"));
    EXPECT_EQ(modelo.index(1, 0).data().toString(), QStringLiteral("Dois"));

    t.EmptyDataSet();
    modelo.recarregar();
    EXPECT_EQ(modelo.rowCount(), 0);
    // A closed table has no rows to show, but the model keeps its columns: their number is then
    // that of the field definitions, eight here.
    t.Close();
    modelo.recarregar();
    EXPECT_EQ(modelo.rowCount(), 0);
    EXPECT_EQ(modelo.columnCount(), t.FieldDefs().Count());
}

TEST(TFDMemTableModel, RecarregarNaoMudaALinhaAtualDaTabela) {
    TFDMemTable t;
    declarar(t);
    for (int i = 1; i <= 3; ++i)
        acrescentar(t, i, QStringLiteral("Linha %1").arg(i));
    TFDMemTableModel modelo(t);

    // A loop over the table in progress goes on where it was.
    t.First();
    t.Next();
    modelo.recarregar();
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_FALSE(t.Eof());
    EXPECT_FALSE(t.Bof());

    // The record number alone is not enough to restore. After Last the table is on record 3 with
    // Eof true, while a loop that reaches record 3 through Next still has Eof false there, so the
    // flags must survive the reload too.
    t.Last();
    modelo.recarregar();
    EXPECT_EQ(t.RecNo(), 3);
    EXPECT_TRUE(t.Eof());

    t.First();
    modelo.recarregar();
    EXPECT_EQ(t.RecNo(), 1);
    EXPECT_TRUE(t.Bof());
    EXPECT_FALSE(t.Eof());
}

TEST(TFDMemTableModel, RecarregarComCampoQueSumiuDeixaOModeloVazioEConsistente) {
    TFDMemTable t;
    declarar(t);
    acrescentar(t, 1, QStringLiteral("Um"));
    TFDMemTableModel modelo(t, {{QStringLiteral("NOME"), QString()}});
    QAbstractItemModelTester tester(&modelo, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // The table is rebuilt without NOME, the model's only column. The reload throws and leaves the
    // model with no rows and no columns, unlike a reload after a plain Close, where the columns
    // stay.
    t.Close();
    t.FieldDefs().Clear();
    t.FieldDefs().Add(QStringLiteral("OUTRO"), TFieldType::ftString, 10);
    t.CreateDataSet();
    EXPECT_THROW(modelo.recarregar(), Exception);
    EXPECT_EQ(modelo.rowCount(), 0);
    EXPECT_EQ(modelo.columnCount(), 0);
}

} // namespace
