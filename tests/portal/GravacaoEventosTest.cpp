/*
 * Runs GravacaoEventos against a seeded AppServerProcess and then queries that server for what was
 * stored. consulta builds the table of events, gravar runs executar and turns an exception into
 * its message, and the helpers over linhas read back events, types and request rows. The recording
 * goes through the events in order, adding an unknown type before the event that needs it and
 * updating an event the note already has, and deletes the note's request row last. A failure stops
 * it there: rows already written stay, and so does the request row.
 */
#include "GravacaoEventos.h"
#include "AppServerProcess.h"
#include "Exception.h"
#include "QtPrinters.h"
#include "Rest.Entity.Tarvelin.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRegularExpression>

namespace {

const QString seed = QStringLiteral(TARVELIN_SEED_ZEDEDA);

// Day d of March 2023, with d as the seconds too: dia(2) is 2023-03-02 10:00:02. Different days
// give different texts, so events that swap dates are noticed.
QDateTime dia(int d) {
    return QDateTime(QDate(2023, 3, d), QTime(10, 0, d));
}

// Builds the table of events that the recording reads, in the order given. The loop fills the
// columns by position, so the definitions must keep their order: code first, then date. An empty
// list still gives an open table, with no rows.
TFDMemTable consulta(const std::vector<std::pair<const char*, QDateTime>>& eventos) {
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("codevento"), TFieldType::ftString, 10);
    t.FieldDefs().Add(QStringLiteral("dataevento"), TFieldType::ftDateTime);
    t.CreateDataSet();
    for (const auto& [codigo, data] : eventos) {
        t.Append();
        t.Fields(0)->SetAsString(QString::fromUtf8(codigo));
        t.Fields(1)->SetAsDateTime(data);
        t.Post();
    }
    return t;
}

// What the server holds, one text per row, the columns joined by "|".
QStringList linhas(const TRestServerConfig& config, const QString& sql) {
    TFDMemTable t;
    TRestEntityTarvelin(config, QString(), QString()).ler(t, sql);
    QStringList out;
    for (t.First(); !t.Eof(); t.Next()) {
        QStringList campos;
        for (int i = 0; i < t.FieldCount(); ++i)
            campos << t.Fields(i)->AsString();
        out << campos.join(u'|');
    }
    return out;
}

// The note's events as code@date, in the order they were written.
QStringList eventosDaNota(const TRestServerConfig& config, qint64 idNFe) {
    // The outer join keeps an event whose type row is missing: it would show as a bare "@date"
    // instead of dropping out of the list. Ordering by id gives the writing order because new ids
    // grow, 60 then 61. Each row has one bar, between code and date, and that bar becomes the "@".
    return linhas(config,
                  QStringLiteral("SELECT T.TPE_CODIGO AS C, N.NFE_EVENTOS_DATA_HORA AS D FROM "
                                 "dbo.NFE_EVENTOS N LEFT OUTER JOIN dbo.TIPO_EVENTOS T ON (T.TPE_ID = "
                                 "N.NFE_EVENTOS_FK_TP_EVENTO) WHERE N.NFE_EVENTOS_FK_NFE = %1 ORDER BY "
                                 "N.NFE_EVENTOS_ID")
                      .arg(idNFe))
        .replaceInStrings(QStringLiteral("|"), QStringLiteral("@"));
}

QStringList tipos(const TRestServerConfig& config) {
    return linhas(
        config,
        QStringLiteral("SELECT TPE_ID, TPE_CODIGO, TPE_DESCRICAO FROM dbo.TIPO_EVENTOS ORDER BY TPE_ID"));
}

// The seed holds one request row per note: 7 for note 100 and 8 for note 200. The id that is gone
// tells whose request was deleted.
QStringList duplicidades(const TRestServerConfig& config) {
    return linhas(config,
                  QStringLiteral("SELECT NFEDUP_ID FROM dbo.NFE_DUPLICIDADE_EVENTO ORDER BY NFEDUP_ID"));
}

// The message the recording threw; empty when it went through.
QString gravar(const TRestServerConfig& config, qint64 idNFe, TFDMemTable& cds, qint64 idUsuario = 3) {
    GravacaoEventos g(config, 1, idNFe, idUsuario, cds);
    try {
        g.executar();
    } catch (const Exception& e) {
        return e.message();
    }
    return QString();
}

// The seed's only event type. Codes outside it are added with ids from a sequence that starts at
// 10.
const QStringList seedTypes{QStringLiteral("1|210210|Ciência da Operação")};

// Written dates read the same whatever the user's locale says.
class GravacaoEventosTest : public ::testing::Test {
protected:
    // A German locale writes dates day first with dots, so text formatted through the default
    // locale would differ from what the tests expect. The default is global to the process, hence
    // the return to the C locale in TearDown.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST_F(GravacaoEventosTest, RecordsNewEventsAddingUnknownTypes) {
    AppServerProcess server({QStringLiteral("--seed"), seed});
    const TRestServerConfig c = server.config();
    // 210210 is the seeded type, so only the second row needs a new one. The spaces around 110111
    // must be gone before the code is stored, as the expected rows show it bare.
    TFDMemTable cds = consulta({{"210210", dia(2)}, {" 110111 ", dia(3)}});
    EXPECT_EQ(gravar(c, 100, cds), QString());

    EXPECT_EQ(eventosDaNota(c, 100), (QStringList{QStringLiteral("210210@2023-03-02 10:00:02"),
                                                  QStringLiteral("110111@2023-03-03 10:00:03")}));
    // One new type, with an empty description; the known one untouched.
    EXPECT_EQ(tipos(c), (seedTypes + QStringList{QStringLiteral("10|110111|")}));
    const QStringList novos =
        linhas(c, QStringLiteral("SELECT NFE_EVENTOS_ID, NFE_EVENTOS_FK_NFE, NFE_EVENTOS_FK_TP_EVENTO, "
                                 "NFE_EVENTOS_JUSTIFICATIVA, NFE_FK_USUARIO, NFE_EVENTOS_INTEGRADO FROM "
                                 "dbo.NFE_EVENTOS WHERE NFE_EVENTOS_FK_NFE = 100 ORDER BY 1"));
    // Event ids come from their own sequence, starting at 60, while the new type got 10. The
    // second event points at that 10, so the type's id must be known before the event is written.
    EXPECT_EQ(novos, (QStringList{QStringLiteral("60|100|1||3|N"), QStringLiteral("61|100|10||3|N")}));
    const QStringList cadastro = linhas(
        c, QStringLiteral("SELECT NFE_DATA_CADASTRO FROM dbo.NFE_EVENTOS WHERE NFE_EVENTOS_FK_NFE = 100"));
    ASSERT_EQ(cadastro.size(), 2);
    EXPECT_TRUE(QDateTime::fromString(cadastro[0], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        << cadastro[0].toStdString();
    // On the wire both date columns read year first with "/", whatever the locale (German here).
    QStringList corpos;
    // TIPO_EVENTOS does not contain the text NFE_EVENTOS, so the write of the new type is left out
    // and two event writes remain.
    for (const QJsonObject& r : server.requests())
        if (r.value(QStringLiteral("method")).toString() == QLatin1String("PUT") &&
            r.value(QStringLiteral("path")).toString().contains(QLatin1String("NFE_EVENTOS")))
            corpos << r.value(QStringLiteral("body")).toString();
    ASSERT_EQ(corpos.size(), 2);
    EXPECT_TRUE(corpos[0].contains(QLatin1String("\"NFE_EVENTOS_DATA_HORA\":\"2023/03/02 10:00:02\"")))
        << corpos[0].toStdString();
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("\"NFE_DATA_CADASTRO\":\"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\""))
                    .match(corpos[1])
                    .hasMatch())
        << corpos[1].toStdString();
    // The request row of note 100 is gone; note 200's stays.
    EXPECT_EQ(duplicidades(c), QStringList{QStringLiteral("8")});
    // Note 200's event is untouched.
    EXPECT_EQ(eventosDaNota(c, 200), QStringList{QStringLiteral("210210@2023-01-10 10:00:00")});
}

TEST_F(GravacaoEventosTest, AnExistingEventChangesOnlyItsFourColumns) {
    AppServerProcess server({QStringLiteral("--seed"), seed});
    const TRestServerConfig c = server.config();
    const QString sql = QStringLiteral("SELECT NFE_EVENTOS_ID, NFE_EVENTOS_FK_NFE, NFE_EVENTOS_FK_TP_EVENTO, "
                                       "NFE_EVENTOS_JUSTIFICATIVA, NFE_FK_USUARIO, NFE_EVENTOS_INTEGRADO, "
                                       "NFE_EVENTOS_DATA_HORA FROM dbo.NFE_EVENTOS ORDER BY 1");
    // Two rows of one code: one row, the last date.
    TFDMemTable cds = consulta({{"210210", dia(4)}, {"210210", dia(5)}});
    EXPECT_EQ(gravar(c, 200, cds, 77), QString());
    // The first row updates event 50 to day 4; the second finds the same event and moves it to day
    // 5. Id, note, type and justification stay as seeded, while the user becomes 77.
    EXPECT_EQ(linhas(c, sql),
              QStringList{QStringLiteral("50|200|1|Justificativa da nota 200|77|N|2023-03-05 10:00:05")});
    // The new registration date has no value known beforehand, so the check is only that it left
    // the seeded one.
    EXPECT_NE(linhas(c, QStringLiteral("SELECT NFE_DATA_CADASTRO FROM dbo.NFE_EVENTOS")),
              QStringList{QStringLiteral("2023-01-10 10:05:00")});
    EXPECT_EQ(tipos(c), seedTypes);
    EXPECT_EQ(duplicidades(c), QStringList{QStringLiteral("7")});
}

TEST_F(GravacaoEventosTest, RecordingTheSameNoteTwiceDuplicatesNothing) {
    AppServerProcess server({QStringLiteral("--seed"), seed});
    const TRestServerConfig c = server.config();
    // On the second pass the three events and both new types are found, so no row is added. The
    // request row went with the first pass, and its absence must not make the recording fail.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        TFDMemTable cds = consulta({{"210210", dia(2)}, {"210200", dia(3)}, {"110111", dia(4)}});
        EXPECT_EQ(gravar(c, 100, cds), QString());
        EXPECT_EQ(eventosDaNota(c, 100), (QStringList{QStringLiteral("210210@2023-03-02 10:00:02"),
                                                      QStringLiteral("210200@2023-03-03 10:00:03"),
                                                      QStringLiteral("110111@2023-03-04 10:00:04")}));
        EXPECT_EQ(tipos(c),
                  (seedTypes + QStringList{QStringLiteral("10|210200|"), QStringLiteral("11|110111|")}));
    }
}

TEST_F(GravacaoEventosTest, NoEventsOnlyDeletesTheRequestRow) {
    AppServerProcess server({QStringLiteral("--seed"), seed});
    const TRestServerConfig c = server.config();
    TFDMemTable cds = consulta({});
    EXPECT_EQ(gravar(c, 100, cds), QString());
    QStringList metodos;
    // Reads are allowed, so GETs are left out; with no events the only change sent is the delete.
    for (const QJsonObject& r : server.requests())
        if (r.value(QStringLiteral("method")).toString() != QLatin1String("GET"))
            metodos << r.value(QStringLiteral("method")).toString();
    EXPECT_EQ(metodos, QStringList{QStringLiteral("DELETE")});
    EXPECT_EQ(duplicidades(c), QStringList{QStringLiteral("8")});
    EXPECT_TRUE(eventosDaNota(c, 100).isEmpty());
}

TEST_F(GravacaoEventosTest, AFailureKeepsEarlierRowsWritesNothingWrongAndKeepsTheRequestRow) {
    struct Case {
        const char* nome;
        QStringList falhas; // the stand-in's fault switches
        qint64 idNFe;
        QStringList eventos; // the note's events afterwards
        QStringList novosTipos;
        QString motivo;          // part of the message
        QStringList requisicoes; // the request rows afterwards
    };
    const QString ciencia = QStringLiteral("210210@2023-03-01 10:00:01");
    const QString confirmacao = QStringLiteral("210200@2023-03-02 10:00:02");
    // Deleting the request row is the last step, so a failure before it, or in it, leaves both
    // rows in place.
    const QStringList ambas{QStringLiteral("7"), QStringLiteral("8")};
    // The write numbers follow from the rows. Type 210210 is seeded, so row 1 takes one write, the
    // event; rows 2 and 3 take two each, type then event, which makes them writes 2 to 5. Refusing
    // after 3 therefore stops at the type of row 3, with nothing of that row stored. Refusing
    // write 5 stops at its event, and type 11 stays behind without one. The failing type sequence
    // is first needed at row 2, so the first event is kept.
    const Case cases[] = {
        {"a read fails at the third of five rows",
         {QStringLiteral("--fail-get"), QStringLiteral("TPE_CODIGO = '210220'")},
         100,
         {ciencia, confirmacao},
         {QStringLiteral("10|210200|")},
         QStringLiteral("Erro. Erro. Ocorreu um erro ao localizar evento na NF-e. "),
         ambas},
        {"writes refused from the third row on",
         {QStringLiteral("--refuse-writes-after"), QStringLiteral("3")},
         100,
         {ciencia, confirmacao},
         {QStringLiteral("10|210200|")},
         QStringLiteral(
             "Erro. Erro. Ocorreu um erro ao adicionar evento na NF-e. Erro. Ocorreu um erro ao gravar "
             "tipo de evento. Não foi possível gravar em TIPO_EVENTOS."),
         ambas},
        {"the event write of the third row refused",
         {QStringLiteral("--refuse-write"), QStringLiteral("5")},
         100,
         {ciencia, confirmacao},
         {QStringLiteral("10|210200|"), QStringLiteral("11|210220|")},
         QStringLiteral("Erro. Erro. Ocorreu um erro ao adicionar evento na NF-e. Não foi possível gravar em "
                        "NFE_EVENTOS."),
         ambas},
        {"the event sequence fails",
         {QStringLiteral("--fail-sequence"), QStringLiteral("GERA_ID_NFE_EVENTO")},
         100,
         {},
         {},
         QStringLiteral("GERA_ID_NFE_EVENTO"),
         ambas},
        {"the type sequence fails at the second row",
         {QStringLiteral("--fail-sequence"), QStringLiteral("GERA_ID_TP_EVENTO")},
         100,
         {ciencia},
         {},
         QStringLiteral(
             "Erro. Ocorreu um erro ao gravar tipo de evento. Não foi possível obter um novo id da "
             "sequência GERA_ID_TP_EVENTO."),
         ambas},
        {"every event write refused",
         {QStringLiteral("--refuse-table"), QStringLiteral("NFE_EVENTOS")},
         100,
         {},
         {},
         QStringLiteral("O servidor não confirmou a gravação"),
         ambas},
        {"the request row's read fails after a full recording",
         {QStringLiteral("--fail-get"), QStringLiteral("D.NFEDUP_FK_NFE")},
         100,
         {ciencia, confirmacao, QStringLiteral("210220@2023-03-03 10:00:03"),
          QStringLiteral("210240@2023-03-04 10:00:04"), QStringLiteral("110111@2023-03-05 10:00:05")},
         {QStringLiteral("10|210200|"), QStringLiteral("11|210220|"), QStringLiteral("12|210240|"),
          QStringLiteral("13|110111|")},
         QStringLiteral("Erro. Erro ao excluir duplicidade de evento. \r"),
         ambas},
        {"the request row's delete refused",
         {QStringLiteral("--refuse-table"), QStringLiteral("NFE_DUPLICIDADE_EVENTO")},
         100,
         {ciencia, confirmacao, QStringLiteral("210220@2023-03-03 10:00:03"),
          QStringLiteral("210240@2023-03-04 10:00:04"), QStringLiteral("110111@2023-03-05 10:00:05")},
         {QStringLiteral("10|210200|"), QStringLiteral("11|210220|"), QStringLiteral("12|210240|"),
          QStringLiteral("13|110111|")},
         QStringLiteral("Erro. Erro ao excluir duplicidade de evento. \rNão foi possível gravar em "
                        "NFE_DUPLICIDADE_EVENTO."),
         ambas},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.nome);
        // A new server for each case starts again from the seed, with its sequences and write
        // count fresh; the expected ids from 10 up depend on that.
        AppServerProcess server(QStringList{QStringLiteral("--seed"), seed} + k.falhas);
        const TRestServerConfig c = server.config();
        TFDMemTable cds = consulta({{"210210", dia(1)},
                                    {"210200", dia(2)},
                                    {"210220", dia(3)},
                                    {"210240", dia(4)},
                                    {"110111", dia(5)}});
        const QString falha = gravar(c, k.idNFe, cds);
        EXPECT_TRUE(falha.startsWith(QStringLiteral("Erro. "))) << falha.toStdString();
        // Messages nest: a refused type write reads as the event's error, then the type's, then
        // the refusal itself. Each case therefore compares only the opening and one part.
        EXPECT_TRUE(falha.contains(k.motivo)) << falha.toStdString();
        EXPECT_EQ(eventosDaNota(c, k.idNFe), k.eventos);
        EXPECT_EQ(tipos(c), seedTypes + k.novosTipos);
        EXPECT_EQ(duplicidades(c), k.requisicoes);
        EXPECT_EQ(eventosDaNota(c, 200), QStringList{QStringLiteral("210210@2023-01-10 10:00:00")});
    }
}

TEST_F(GravacaoEventosTest, AFailedReadAfterAFoundOneIsNeverTakenAsFound) {
    // Note 200 has its 210210 row; the read of the second code fails. Its row must not be taken for
    // the 210210 row still in the table, so nothing but the first update is written.
    AppServerProcess server({QStringLiteral("--seed"), seed, QStringLiteral("--fail-get"),
                             QStringLiteral("TPE_CODIGO = '110111'")});
    const TRestServerConfig c = server.config();
    TFDMemTable cds = consulta({{"210210", dia(6)}, {"110111", dia(7)}});
    const QString falha = gravar(c, 200, cds);
    EXPECT_TRUE(falha.startsWith(QStringLiteral("Erro. Erro. Ocorreu um erro ao localizar evento na NF-e. ")))
        << falha.toStdString();
    // Event 50 must hold day 6, from the first row. Had the failed read been taken as a find, the
    // second row would have moved it to day 7.
    EXPECT_EQ(linhas(c, QStringLiteral(
                            "SELECT NFE_EVENTOS_ID, NFE_EVENTOS_FK_TP_EVENTO, NFE_EVENTOS_DATA_HORA FROM "
                            "dbo.NFE_EVENTOS ORDER BY 1")),
              QStringList{QStringLiteral("50|1|2023-03-06 10:00:06")});
    // The failed lookup comes before the type is added, so 110111 must not appear among the types.
    EXPECT_EQ(tipos(c), seedTypes);
    EXPECT_EQ(duplicidades(c), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
}

TEST_F(GravacaoEventosTest, DatesAreWrittenTheSameUnderEveryLocale) {
    // Runs under the fixture's German locale. Month and day are padded to two digits and hours
    // count to 23, so March gives 03 and midnight gives 00:00:00.
    EXPECT_EQ(GravacaoEventos::formatarData(QDateTime(QDate(2023, 3, 2), QTime(14, 35, 12))),
              QStringLiteral("2023/03/02 14:35:12"));
    EXPECT_EQ(GravacaoEventos::formatarData(QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0))),
              QStringLiteral("2024/12/31 00:00:00"));
}
