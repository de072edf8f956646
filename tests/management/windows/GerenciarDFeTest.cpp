/*
 * Drives the fiscal-document window as a user would, against a server process filled from seed
 * data, and checks what the server received and what the window then shows. A test starts the
 * server first, then builds the window from an environment holding the server's settings, a fixed
 * clock and scripted dialogues. It sets controls, clicks, and waits with concluir() before looking
 * at the request log, the models or the toast, because the reads run in the background. List
 * searches are compared by the meaning of their SQL, so the order of conditions does not matter.
 * The second fixture reuses the first with more seed data to test sending manifestations for
 * selected rows.
 */
#include "ApoioJanelas.h"
#include "AppServerProcess.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "Exception.h"
#include "GerenciarModel.h"
#include "Loading.h"
#include "SentidoSql.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uGerenciarDFe.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>

#include <memory>

namespace {

const QString seed = QStringLiteral(TARVELIN_SEED_GERENCIAR);

// The statement of a server read as the server received it: the path's last segment, decoded and
// with the path escapes turned back.
QString sqlRecebido(const QJsonObject& pedido) {
    // With no slash in the path, lastIndexOf gives -1 and mid(0) keeps the whole text. Slashes
    // belonging to the statement travel as "[&]", so the last real slash is the one before the
    // statement.
    const QString caminho = pedido[QStringLiteral("path")].toString();
    QString sql = QUrl::fromPercentEncoding(caminho.mid(caminho.lastIndexOf(u'/') + 1).toUtf8());
    // The escapes are turned back only after the percent decoding, so a "%" restored from "(@)"
    // cannot be taken for the start of a percent code. For example "S[&]A" ends as "S/A".
    sql.replace(QLatin1String("[&]"), QLatin1String("/"));
    sql.replace(QLatin1String("(&)"), QLatin1String("#"));
    sql.replace(QLatin1String("(@)"), QLatin1String("%"));
    return sql;
}

// What the list statements ask, as conditions of their WHERE (see SentidoSql): each list reads the
// company's documents of its kind from NFE, joined with the payment condition.
const QString origemLista =
    QStringLiteral("dbo.NFE N LEFT OUTER JOIN dbo.CON_PAGTO P ON(P.CPGTO_ID = NFE_FK_CONDPGTO)");
// Builds the full condition list of a search: the two conditions shared by every list, then those
// of the case. The company is fixed at 1, so the result only fits windows opened for company 1.
QStringList doTipo(const QString& tipo, const QStringList& condicoes) {
    return QStringList{QStringLiteral("N.NFE_TIPO = '%1'").arg(tipo),
                       QStringLiteral("N.NFE_FK_EMPRESA = 1")} +
           condicoes;
}
// Expected meaning of an NF-e search. The conditions are sorted so that a case may name them in
// any order and still compare equal.
SentidoSql listaNFe(const QStringList& condicoes, const QString& ordem) {
    QStringList c = doTipo(QStringLiteral("N"), condicoes);
    c.sort();
    return {origemLista, c, ordem};
}
// The same for CT-e, which differs only in the kind 'C'. The emission range is not added here; the
// caller has to pass it among the conditions.
SentidoSql listaCTe(const QStringList& condicoes, const QString& ordem) {
    QStringList c = doTipo(QStringLiteral("C"), condicoes);
    c.sort();
    return {origemLista, c, ordem};
}

// The range the window proposes when the fixture's clock says 15 March 2024: from the first day of
// the month three months back, up to today. The times 00:00:00 and 23:59:59 take in both end days
// whole.
const QString faixa = QStringLiteral("BETWEEN '01.12.2023 00:00:00' AND '15.03.2024 23:59:59'");
// Constants of one source file are initialised in the order they are written, so faixa has to stay
// above this line and the next; moved below, it would still be empty when they are built.
const QString emissao = QStringLiteral("NFE_DATA_EMISSAO ") + faixa;
const QString download = QStringLiteral("NFE_DATA_CADASTRO ") + faixa;
// The notes with an event of the type (184 confirmação, 185 ciência) inside the range.
QString evento(int tipo) {
    // The type is put in with arg() before the range is appended, so only the first literal is
    // searched for the marker. evento(184), for instance, asks for notes having an event of type
    // 184 dated inside faixa.
    return QStringLiteral("NFE_ID IN (SELECT E.NFE_EVENTOS_FK_NFE FROM dbo.NFE_EVENTOS E WHERE "
                          "E.NFE_EVENTOS_FK_NFE = NFE_ID AND E.NFE_EVENTOS_FK_TP_EVENTO = %1 AND "
                          "E.NFE_EVENTOS_DATA_HORA ")
               .arg(tipo) +
           faixa + u')';
}
// One condition on the manifestation code. The cases pair 'S' with no manifestation, 'C' with
// ciência, 'D' with desconhecimento, 'N' with operação não realizada and 'F' with confirmed, and
// for CT-e 'A' with desacordo and 'M' with confirmed.
QString manifesto(char codigo) {
    return QStringLiteral("N.NFE_SIT_MANIFESTO = '%1'").arg(QLatin1Char(codigo));
}
// One condition on the document's situation: 'A' authorised, 'C' cancelled, 'D' denied, as the
// cases and the painted texts pair them.
QString situacao(char codigo) {
    return QStringLiteral("N.NFE_SITUACAO = '%1'").arg(QLatin1Char(codigo));
}
// Joins the pieces instead of using arg(), because the "%" signs of LIKE would stand next to text
// that may begin with digits: '%1001%' holds what arg() would read as a marker. The text is not
// escaped here, so pass only plain text.
QString como(const char* coluna, const QString& texto) {
    return QString::fromLatin1(coluna) + QStringLiteral(" LIKE '%") + texto + QStringLiteral("%'");
}
// The meaning of manifestation filter 6, the one a new window starts with. It counts as a single
// condition, with its OR inside the parentheses, so it is one entry in a case's list.
const QString semOuCiencia = QStringLiteral("(N.NFE_SIT_MANIFESTO = 'S' OR N.NFE_SIT_MANIFESTO = 'C')");
const QString autorizada = situacao('A');
const QString porEmissao = QStringLiteral("NFE_DATA_EMISSAO");
// Notes with some item still without its use type (> 0), or with every item typed (= 0).
QString usoDosItens(const char* comparacao) {
    // Counts the items of the note that have no type. A note without items also counts 0, so it
    // satisfies "= 0" as well as a note whose items are all typed.
    return QStringLiteral("(select count(PU.NFPROD_ID) from NFE_PROD PU where PU.NFPROD_FK_NFE = N.NFE_ID "
                          "and PU.NFPROD_FK_TIPO_ITEM IS NULL) ") +
           QString::fromLatin1(comparacao);
}

// Holds what a test shares with its windows: the server, the scripted dialogues, the data folder
// and the clock. Call iniciar() before ambiente() or abrir(), which use the server. Windows are
// local to the tests, so they are gone before these members are destroyed.
class GerenciarDFe : public ::testing::Test {
protected:
    // The base seed goes first and the extras after it, so a further "--seed" in the extras adds
    // to the command line without replacing this one. Called again, it starts the new process
    // before the old one is dropped; a window that should talk to the new server must be opened
    // after the call.
    void iniciar(const QStringList& extras = {}) {
        servidor = std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--seed"), seed} + extras);
    }
    // Background tasks are waited for here, while the server, dialogues and clock still exist; the
    // members are destroyed only after TearDown returns.
    void TearDown() override { aguardarTarefas(); }
    AmbienteGerenciar ambiente() {
        AmbienteGerenciar a;
        a.dialogos = &dialogos;
        a.servidor = servidor->config();
        // The clock is read at the moment the window asks, not when the environment is made, so
        // changing relogio before opening a window is enough to move "today". The lambda keeps a
        // pointer to the fixture, which must therefore outlive the window.
        a.agora = [this] { return relogio; };
        // The sends set the components up with the schemas the build made and a data folder of
        // the test's own.
        a.componentes.pastaDados = pastaDados.path();
        a.componentes.pastaPrograma = QStringLiteral(TARVELIN_BUILD_DIR);
        return a;
    }
    // The same company data under a chosen id. Only the id changes what a test sees, which is why
    // the company label reads the same in every case of the opening test.
    static TDadosBasico dados(const QString& empresa = QStringLiteral("1")) { return dadosAlfa(empresa); }
    // Opens the window in two steps, preparar() and then show(), without starting a search. The
    // lists are empty when it returns.
    std::unique_ptr<TfrmGerenciarDFe> abrir(const QString& empresa = QStringLiteral("1")) {
        auto janela = std::make_unique<TfrmGerenciarDFe>(ambiente());
        janela->preparar(dados(empresa));
        janela->show();
        return janela;
    }
    // The numbers of the rows the list shows, in the grid's order.
    static QStringList numeros(const QTableView* grade, const GerenciarModel* modelo) {
        // Rows are read through the grid's own model, not the source model, so that sorting and
        // filtering done on the way to the screen show up in the result. The column number comes
        // from the source model, which requires both to have the same column order.
        QStringList out;
        const int c = modelo->coluna(QStringLiteral("NFE_NUMERO"));
        for (int r = 0; r < grade->model()->rowCount(); ++r)
            out << grade->model()->index(r, c).data(Qt::EditRole).toString();
        return out;
    }
    // The statement of the newest request. At least one request must have been made, and a search
    // must have been waited for with concluir(), or this returns the statement before it.
    QString ultimoSql() const { return sqlRecebido(servidor->requests().last()); }

    // Null until a test starts it. Resetting it in the middle of a test is how a vanished server
    // is played.
    std::unique_ptr<AppServerProcess> servidor;
    TempDir pastaDados;
    DialogosRoteirizados dialogos;
    // The fixed "now" of the tests. faixa is worked out from this date, so the two have to change
    // together.
    QDateTime relogio{QDate(2024, 3, 15), QTime(14, 0, 0)};
};

// Opens a window for each pair of date and company and compares the proposed dates, the starting
// filters and the number of requests.
TEST_F(GerenciarDFe, OpeningSetsTheDefaultRangeAndFiltersAndReadsNothing) {
    iniciar();
    // The start is the first day of the month three months back: 31 January 2024 gives 1 October
    // 2023, and 29 February 2024 gives 1 November 2023. For companies 61 and 63 it is 1 January
    // 2023 whatever the rule would give.
    struct Caso {
        QDate hoje;
        QString empresa;
        QDate de;
    } casos[] = {
        {QDate(2024, 3, 15), QStringLiteral("1"), QDate(2023, 12, 1)},
        {QDate(2024, 1, 31), QStringLiteral("1"), QDate(2023, 10, 1)},
        {QDate(2024, 2, 29), QStringLiteral("2"), QDate(2023, 11, 1)},
        {QDate(2024, 3, 15), QStringLiteral("61"), QDate(2023, 1, 1)},
        {QDate(2024, 3, 15), QStringLiteral("63"), QDate(2023, 1, 1)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE((c.hoje.toString(Qt::ISODate) + u' ' + c.empresa).toStdString());
        // Has to be set before abrir(), since the window takes its dates from the clock while it
        // is being prepared.
        relogio = QDateTime(c.hoje, QTime(10, 0));
        const qsizetype antes = servidor->requests().size();
        auto janela = abrir(c.empresa);
        EXPECT_EQ(janela->windowTitle(), QStringLiteral("Gerenciar DF-e"));
        EXPECT_EQ(filho<QDateEdit>(*janela, "edtDe")->date(), c.de);
        EXPECT_EQ(filho<QDateEdit>(*janela, "edtAte")->date(), c.hoje);
        EXPECT_EQ(filho<QDateEdit>(*janela, "edtDeCTe")->date(), c.de);
        EXPECT_EQ(filho<QDateEdit>(*janela, "edtAteCTe")->date(), c.hoje);
        // These indexes are the starting filters: 6 asks for no manifestation or ciência, 1 for
        // authorised, and 3 orders by emission date. The "defaults" case of the NF-e search test
        // uses the same numbers and shows the conditions they produce.
        EXPECT_EQ(filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->currentIndex(), 6);
        EXPECT_EQ(filho<QComboBox>(*janela, "edtSituacaoNFe")->currentIndex(), 1);
        EXPECT_EQ(filho<QComboBox>(*janela, "edtOrdenaNFe")->currentIndex(), 3);
        EXPECT_EQ(filho<QComboBox>(*janela, "edtOrdernarCTe")->currentIndex(), 3);
        EXPECT_TRUE(filho<QFrame>(*janela, "recFiltroMaisCTe")->isHidden());
        EXPECT_TRUE(janela->naListaNFe());
        EXPECT_EQ(janela->modeloNFe()->rowCount(), 0);
        EXPECT_EQ(filho<QLabel>(*janela, "lblEmpresaAtiva")->text(),
                  QStringLiteral("ALFA COMERCIO LTDA\n11.222.333/0001-81 - CURITIBA - PR"));
        // Only the company's configuration was read.
        ASSERT_EQ(servidor->requests().size(), antes + 1);
        // Safe to read as the opening's request because the assertion above has just shown that
        // exactly one was added.
        EXPECT_TRUE(ultimoSql().contains(QStringLiteral("FROM dbo.CONFIGURACAO C")));
        // The answer comes from the configuration just read: of the companies opened here, only
        // company 1 uses cost centres.
        EXPECT_EQ(janela->usaCentroCusto(), c.empresa == QLatin1String("1"));
    }
}

// A list given by the installation replaces the built-in one; it does not extend it. With only "2"
// in the list, company 2 starts on 1 January 2023, while 61 falls back to the ordinary 1 December
// 2023.
TEST_F(GerenciarDFe, InstallationSettingNamesTheCompaniesStartingIn2023) {
    iniciar();
    AmbienteGerenciar a = ambiente();
    a.empresasDesde2023 = {QStringLiteral("2")};
    for (const auto& [empresa, de] : {std::pair{QStringLiteral("2"), QDate(2023, 1, 1)},
                                      std::pair{QStringLiteral("61"), QDate(2023, 12, 1)}}) {
        TfrmGerenciarDFe janela(a);
        janela.preparar(dados(empresa));
        EXPECT_EQ(filho<QDateEdit>(janela, "edtDe")->date(), de) << empresa.toStdString();
    }
}

// Each combination of filters: the statement the server received, the controls it turned, the rows.
TEST_F(GerenciarDFe, NFeFiltersBuildThePartsStatementAndListTheMatchingNotes) {
    iniciar();
    // One search: the control positions to set, then the conditions and order expected in the
    // statement, the two controls a search may turn, and the rows. The -1 defaults are the index
    // of an empty combo box, so a case that forgets to fill them in fails.
    struct Caso {
        const char* nome;
        int campo = 0;
        QString texto;
        int tipoData = 0;
        int manifesto = 6;
        int situacao = 1;
        int utilizacao = 0;
        int ordem = 3;
        QStringList condicoes; // besides the kind and the company
        QString ordenadoPor;
        int tipoDataDepois = -1;
        int manifestoDepois = -1;
        QStringList linhas;
    };
    // The rows prove the ranges. Note 1011 is confirmed inside the range but was emitted outside
    // it, so the confirmation date lists 1011 and 1006, while Confirmadas with the emission date
    // asks for both ranges and leaves only 1006. Likewise 1001 is missing from "all of the range",
    // yet a search by its number finds it, because that search drops the date.
    const QList<Caso> casos{
        {"defaults",
         0,
         {},
         0,
         6,
         1,
         0,
         3,
         {emissao, semOuCiencia, autorizada},
         porEmissao,
         0,
         6,
         {"1002", "1003", "100", "1007"}},
        {"all of the range",
         0,
         {},
         0,
         0,
         0,
         0,
         3,
         {emissao},
         porEmissao,
         0,
         0,
         {"1002", "1009", "1010", "1003", "100", "1004", "1005", "1006", "1007"}},
        {"download date",
         0,
         {},
         3,
         0,
         0,
         0,
         0,
         {download},
         QStringLiteral("NFE_NUMERO"),
         3,
         0,
         {"100", "1001", "1002", "1003", "1004", "1005", "1006", "1009", "1010", "1011"}},
        {"confirmation date turns the manifestation to Confirmadas",
         0,
         {},
         1,
         6,
         1,
         0,
         3,
         {evento(184), manifesto('F'), autorizada},
         porEmissao,
         1,
         5,
         {"1011", "1006"}},
        {"ciência date turns the manifestation to Ciência",
         0,
         {},
         2,
         0,
         0,
         0,
         3,
         {evento(185), manifesto('C')},
         porEmissao,
         2,
         2,
         {"1003"}},
        {"Confirmadas with the emission date adds the confirmation range",
         0,
         {},
         0,
         5,
         1,
         0,
         3,
         {emissao, manifesto('F'), evento(184), autorizada},
         porEmissao,
         1,
         5,
         {"1006"}},
        {"search by number skips the date",
         0,
         QStringLiteral("1001"),
         0,
         0,
         0,
         0,
         3,
         {como("NFE_NUMERO", QStringLiteral("1001"))},
         porEmissao,
         0,
         0,
         {"1001"}},
        {"search by key skips any date kind",
         1,
         QStringLiteral("0000001081"),
         1,
         0,
         0,
         0,
         3,
         {como("NFE_CHAVE", QStringLiteral("0000001081"))},
         porEmissao,
         1,
         0,
         {"1008"}},
        {"number search with Confirmadas keeps the confirmation range",
         0,
         QStringLiteral("10"),
         0,
         5,
         0,
         0,
         0,
         {como("NFE_NUMERO", QStringLiteral("10")), manifesto('F'), evento(184)},
         QStringLiteral("NFE_NUMERO"),
         1,
         5,
         {"1006", "1011"}},
        {"emitter search keeps the date",
         2,
         QStringLiteral("ltda"),
         0,
         0,
         1,
         0,
         2,
         {emissao, como("NFE_RAZAO_EMIT", QStringLiteral("ltda")), autorizada},
         QStringLiteral("NFE_RAZAO_EMIT"),
         0,
         0,
         {"1002", "1007"}},
        {"Sem Manifestação",
         0,
         {},
         0,
         1,
         0,
         0,
         3,
         {emissao, manifesto('S')},
         porEmissao,
         0,
         1,
         {"1002", "1009", "100", "1007"}},
        {"Desconhecimento", 0, {}, 0, 3, 0, 0, 3, {emissao, manifesto('D')}, porEmissao, 0, 3, {"1004"}},
        {"Operação não Realizada",
         0,
         {},
         0,
         4,
         0,
         0,
         1,
         {emissao, manifesto('N')},
         QStringLiteral("NFE_CHAVE"),
         0,
         4,
         {"1005"}},
        {"cancelled", 0, {}, 0, 0, 2, 0, 3, {emissao, situacao('C')}, porEmissao, 0, 0, {"1009"}},
        {"denied", 0, {}, 0, 0, 3, 0, 3, {emissao, situacao('D')}, porEmissao, 0, 0, {"1010"}},
        {"use pending", 0, {}, 0, 0, 0, 1, 3, {emissao, usoDosItens("> 0")}, porEmissao, 0, 0, {"1002"}},
        {"use complete",
         0,
         {},
         0,
         0,
         1,
         2,
         0,
         {emissao, autorizada, usoDosItens("= 0")},
         QStringLiteral("NFE_NUMERO"),
         0,
         0,
         {"100", "1003", "1004", "1005", "1006", "1007"}},
    };
    // One window serves all the cases. A search can turn the date kind and the manifestation
    // filter, so the loop sets every control anew each time; a control left out would carry over
    // from the case before.
    auto janela = abrir();
    auto* grade = janela->gradeNFe();
    // Watches the model through every reload and aborts the program at the first inconsistent
    // signal or index. Declared after the window, it is destroyed before the model it watches.
    QAbstractItemModelTester tester(janela->modeloNFe(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        filho<QComboBox>(*janela, "edtCampoPesquisaNFe")->setCurrentIndex(c.campo);
        filho<QLineEdit>(*janela, "edtPesquisaNFe")->setText(c.texto);
        filho<QComboBox>(*janela, "edtDataNFe")->setCurrentIndex(c.tipoData);
        filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->setCurrentIndex(c.manifesto);
        filho<QComboBox>(*janela, "edtSituacaoNFe")->setCurrentIndex(c.situacao);
        filho<QComboBox>(*janela, "edtUtilizacao")->setCurrentIndex(c.utilizacao);
        filho<QComboBox>(*janela, "edtOrdenaNFe")->setCurrentIndex(c.ordem);
        // Worked out from the case alone and used twice: against the statement built directly from
        // the controls, and then against what reached the server. A difference in only the second
        // check points to the sending, not to the builder.
        const SentidoSql esperado = listaNFe(c.condicoes, c.ordenadoPor);
        // The statement is the builder's, before any worker ran.
        EXPECT_EQ(sentidoSql(FiltroGerenciar::sqlNFe(janela->filtroNFe()).sql), esperado);
        filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
        concluir(janela.get());
        EXPECT_EQ(sentidoSql(ultimoSql()), esperado);
        // Checked after the search because the search can correct contradictory filters. With the
        // confirmation date (1) and filter 6, for example, the manifestation ends at 5,
        // Confirmadas.
        EXPECT_EQ(filho<QComboBox>(*janela, "edtDataNFe")->currentIndex(), c.tipoDataDepois);
        EXPECT_EQ(filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->currentIndex(), c.manifestoDepois);
        EXPECT_EQ(numeros(grade, janela->modeloNFe()), c.linhas);
        EXPECT_TRUE(janela->ultimoToast().texto.isEmpty()) << janela->ultimoToast().texto.toStdString();
        // The grid is hidden while a read runs, so it has to be back once the search is over.
        EXPECT_FALSE(grade->isHidden());
    }
}

// As for NF-e, with two differences: number and key searches keep the emission range, and the
// situation and manifestation filters count only while the extra panel is open.
TEST_F(GerenciarDFe, CTeFiltersBuildThePartsStatementAndListTheMatchingNotes) {
    iniciar();
    // painel tells whether the extra panel is opened for the case. situacao and manifesto are set
    // either way, which lets a case show that a closed panel's filters are ignored.
    struct Caso {
        const char* nome;
        int campo = 0;
        QString texto;
        bool tomados = false;
        bool painel = false;
        int situacao = 0;
        int manifesto = 0;
        int ordem = 3;
        // Besides the kind, the company and the emission range, which every CT-e search has.
        QStringList condicoes;
        QString ordenadoPor;
        QStringList linhas;
    };
    // The "defaults" case sets situation 2 and manifestation 1 with the panel closed and expects
    // no condition from them. The same situation 2 with the panel open narrows the five documents
    // to 503.
    const QList<Caso> casos{
        {"defaults", 0, {}, false, false, 2, 1, 3, {}, porEmissao, {"501", "505", "507", "502", "503"}},
        {"only taken",
         0,
         {},
         true,
         false,
         0,
         0,
         0,
         {QStringLiteral("NFE_TOMADOR_CTE = 'S'")},
         QStringLiteral("NFE_NUMERO"),
         {"501", "503"}},
        {"number search keeps the range",
         0,
         QStringLiteral("50"),
         false,
         false,
         0,
         0,
         0,
         {como("NFE_NUMERO", QStringLiteral("50"))},
         QStringLiteral("NFE_NUMERO"),
         {"501", "502", "503", "505", "507"}},
        {"emitter search",
         2,
         QStringLiteral("transp"),
         false,
         false,
         0,
         0,
         2,
         {como("NFE_RAZAO_EMIT", QStringLiteral("transp"))},
         QStringLiteral("NFE_RAZAO_EMIT"),
         {"502", "503", "501", "507"}},
        {"key search",
         1,
         QStringLiteral("0000003021"),
         false,
         false,
         0,
         0,
         1,
         {como("NFE_CHAVE", QStringLiteral("0000003021"))},
         QStringLiteral("NFE_CHAVE"),
         {"502"}},
        {"panel: cancelled", 0, {}, false, true, 2, 0, 3, {situacao('C')}, porEmissao, {"503"}},
        {"panel: denied, no manifestation",
         0,
         {},
         false,
         true,
         3,
         1,
         3,
         {situacao('D'), manifesto('S')},
         porEmissao,
         {"505"}},
        {"panel: authorised, desacordo",
         0,
         {},
         false,
         true,
         1,
         2,
         3,
         {situacao('A'), manifesto('A')},
         porEmissao,
         {"502"}},
        {"panel: confirmed", 0, {}, false, true, 0, 3, 3, {manifesto('M')}, porEmissao, {"503"}},
    };
    auto janela = abrir();
    // The CT-e controls act on their own list, so the window is switched over first and the test
    // stops if that did not happen.
    filho<QPushButton>(*janela, "btnCTe")->click();
    ASSERT_FALSE(janela->naListaNFe());
    auto* grade = janela->gradeCTe();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        filho<QComboBox>(*janela, "edtCampoPesquisaCTe")->setCurrentIndex(c.campo);
        filho<QLineEdit>(*janela, "edtPesquisaCTe")->setText(c.texto);
        filho<QCheckBox>(*janela, "cbkSomenteTomados")->setChecked(c.tomados);
        filho<QComboBox>(*janela, "edtSituacaoCTe")->setCurrentIndex(c.situacao);
        filho<QComboBox>(*janela, "edtSituacaoManifestoCTE")->setCurrentIndex(c.manifesto);
        filho<QComboBox>(*janela, "edtOrdernarCTe")->setCurrentIndex(c.ordem);
        // The panel is opened after its filters were set, so a panel that reset them on opening
        // would fail here. Its button is disabled while the panel is open.
        if (c.painel) {
            filho<QPushButton>(*janela, "btnFiltroCT")->click();
            EXPECT_FALSE(filho<QPushButton>(*janela, "btnFiltroCT")->isEnabled());
        }
        filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
        concluir(janela.get());
        // The emission range is added here for every case, which is why the case table does not
        // repeat it.
        EXPECT_EQ(sentidoSql(ultimoSql()), listaCTe(QStringList{emissao} + c.condicoes, c.ordenadoPor));
        EXPECT_EQ(numeros(grade, janela->modeloCTe()), c.linhas);
        // Also puts the shared window back to a closed panel for the next case.
        if (c.painel) {
            // Closing the panel reads again, without its filters.
            filho<QPushButton>(*janela, "btnFiltroMaisCT")->click();
            concluir(janela.get());
            EXPECT_TRUE(filho<QPushButton>(*janela, "btnFiltroCT")->isEnabled());
            EXPECT_TRUE(filho<QFrame>(*janela, "recFiltroMaisCTe")->isHidden());
            EXPECT_EQ(sentidoSql(ultimoSql()), listaCTe({emissao}, c.ordenadoPor));
        }
    }
}

// Search texts a user may type that mean something to SQL, LIKE or the server path: each reaches the
// server as one literal and lists only the notes that hold it.
TEST_F(GerenciarDFe, HostileSearchTextIsOneLiteralAtTheServer) {
    iniciar();
    // literal is written out by hand, so the expected escaping does not depend on a helper: a
    // quote is doubled, and "%" and "_" are put in brackets so that LIKE matches them as
    // characters. "100%" thus becomes '%100[%]%' and finds only note 1003.
    struct Caso {
        QString texto;
        QString literal; // as it stands in the statement
        QStringList linhas;
    } casos[] = {
        {QStringLiteral("D'AVILA"), QStringLiteral("'%D''AVILA%'"), {"1002"}},
        {QStringLiteral("100%"), QStringLiteral("'%100[%]%'"), {"1003"}},
        {QStringLiteral("LOJA_A"), QStringLiteral("'%LOJA[_]A%'"), {"1004"}},
        {QStringLiteral("S/A"), QStringLiteral("'%S/A%'"), {"1006"}},
        {QStringLiteral("#1"), QStringLiteral("'%#1%'"), {"1007"}},
        // The server compares without case or accents.
        {QStringLiteral("açúcar"), QStringLiteral("'%açúcar%'"), {"1003", "100"}},
        {QStringLiteral("' OR 1=1 --"), QStringLiteral("'%'' OR 1=1 --%'"), {}},
        {QString(1000, u'x'), QStringLiteral("'%") + QString(1000, u'x') + QStringLiteral("%'"), {}},
    };
    auto janela = abrir();
    // Index 2 searches by emitter name. The other two filters are opened to everything, so that
    // only the text and the emission range decide which rows appear.
    filho<QComboBox>(*janela, "edtCampoPesquisaNFe")->setCurrentIndex(2);
    filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->setCurrentIndex(0);
    filho<QComboBox>(*janela, "edtSituacaoNFe")->setCurrentIndex(0);
    for (const Caso& c : casos) {
        // Cut to 40 characters to keep the failure message readable for the text of a thousand
        // letters.
        SCOPED_TRACE(c.texto.left(40).toStdString());
        filho<QLineEdit>(*janela, "edtPesquisaNFe")->setText(c.texto);
        // Enter in the search edit searches.
        QTest::keyClick(filho<QLineEdit>(*janela, "edtPesquisaNFe"), Qt::Key_Return);
        concluir(janela.get());
        const QJsonObject pedido = servidor->requests().last();
        EXPECT_EQ(pedido[QStringLiteral("status")].toInt(), 200);
        // The column and LIKE before the literal and the space after it are part of the match, so
        // a literal that ended early or ran on would not be found. sqlRecebido() has already
        // turned the path escapes back, so "/" and "#" are compared as typed.
        EXPECT_TRUE(
            sqlRecebido(pedido).contains(QStringLiteral(" AND NFE_RAZAO_EMIT LIKE ") + c.literal + u' '));
        EXPECT_EQ(numeros(janela->gradeNFe(), janela->modeloNFe()), c.linhas);
        EXPECT_TRUE(janela->ultimoToast().texto.isEmpty()) << janela->ultimoToast().texto.toStdString();
    }
    // A control character cannot stand in a statement: nothing is sent and the user is told.
    const qsizetype enviados = servidor->requests().size();
    // A tab inside the name. The request count taken above must stay the same, which shows the
    // refusal happens before anything is sent.
    filho<QLineEdit>(*janela, "edtPesquisaNFe")->setText(QStringLiteral("LOJA\tA"));
    filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
    concluir(janela.get());
    EXPECT_EQ(servidor->requests().size(), enviados);
    EXPECT_TRUE(janela->ultimoToast().texto.startsWith(QStringLiteral("Erro ao carregar os dados. ")));
    EXPECT_EQ(janela->modeloNFe()->rowCount(), 0);

    // Enter with blank text reads nothing.
    const qsizetype antes = servidor->requests().size();
    filho<QLineEdit>(*janela, "edtPesquisaNFe")->setText(QStringLiteral("   "));
    // Here the Enter key is what is being tested: with only blanks it starts no search at all,
    // unlike an empty edit with a click on the button, which lists by the filters.
    QTest::keyClick(filho<QLineEdit>(*janela, "edtPesquisaNFe"), Qt::Key_Return);
    concluir(janela.get());
    EXPECT_EQ(servidor->requests().size(), antes);
}

// Every painted column of both lists, as roles; the cost-centre column blank for a company without
// cost centres; rows 30 high.
TEST_F(GerenciarDFe, PaintingRolesOfBothLists) {
    iniciar();
    // One painted cell, found by note number and column name. An invalid QVariant in imagem or cor
    // means that the role must be absent, and a null texto means that the text is not compared.
    struct Celula {
        const char* numero;
        const char* campo;
        QVariant imagem;
        QVariant cor;
        const char* texto = nullptr;
    };
    const auto nenhuma = QVariant();
    // Covers both sides of a picture column: for NFE_REL_PROD, note 1001 gives picture 6, 1002
    // gives 7 and 1004 none. Coloured cells carry their text too, since colour and wording are
    // chosen from the same code.
    const QList<Celula> nfe{
        {"1001", "NFE_REL_PROD", 6, nenhuma},
        {"1002", "NFE_REL_PROD", 7, nenhuma},
        {"1004", "NFE_REL_PROD", nenhuma, nenhuma},
        {"1002", "CENTROCUSTO", 11, nenhuma},
        {"1003", "CENTROCUSTO", 12, nenhuma},
        {"1003", "TIPOITEM", 13, nenhuma},
        {"1002", "TIPOITEM", 14, nenhuma},
        {"1001", "NFE_SIT_NF_VESK", 2, nenhuma},
        {"1002", "NFE_SIT_NF_VESK", 3, nenhuma},
        {"1004", "NFE_SIT_NF_VESK", nenhuma, nenhuma},
        {"1002", "NFSITUACAO", nenhuma, 0xFF000000u, "Autorizada"},
        {"1009", "NFSITUACAO", nenhuma, 0xFFDE250Fu, "Cancelada"},
        {"1010", "NFSITUACAO", nenhuma, 0xFFE07D05u, "Denegada"},
        {"1002", "NFATUAL", nenhuma, 0xFFB56DF8u, "Não Manifestada"},
        {"1003", "NFATUAL", nenhuma, 0xFF21AC04u, "Ciência Operação"},
        {"1004", "NFATUAL", nenhuma, 0xFFDE250Fu, "Desconhecimento"},
        {"1005", "NFATUAL", nenhuma, 0xFF000000u, "Operação não Realizada"},
        {"1006", "NFATUAL", nenhuma, 0xFF2677EBu, "Confirmada"},
        {"1002", "NFE_RAZAO_EMIT", nenhuma, nenhuma, "D'AVILA COMERCIO LTDA"},
        {"1010", "NFE_VALOR", nenhuma, nenhuma, "1.100,50"},
    };
    const QList<Celula> cte{
        {"501", "NFE_TOMADOR_CTE", 5, nenhuma},
        {"502", "NFE_TOMADOR_CTE", nenhuma, nenhuma},
        {"501", "NFSITUACAO", nenhuma, 0xFF000000u, "Autorizado"},
        {"503", "NFSITUACAO", nenhuma, 0xFFDE250Fu, "Cancelado"},
        {"505", "NFSITUACAO", nenhuma, 0xFF616161u, "Denegado"},
        {"501", "NFATUAL", nenhuma, 0xFFB56DF8u, "Não Manifestada"},
        {"502", "NFATUAL", nenhuma, 0xFF21AC04u, "Desacordo CT-e"},
        {"503", "NFATUAL", nenhuma, 0xFF2677EBu, "Confirmado CT-e Vesk"},
    };
    // Looks cells up in the source model, so the grid's order plays no part. An ASSERT in here
    // leaves only the lambda: the remaining cells of that list are skipped, but the test itself
    // goes on.
    const auto conferir = [](QTableView* grade, GerenciarModel* modelo, const QList<Celula>& celulas) {
        for (const Celula& c : celulas) {
            SCOPED_TRACE(std::string(c.numero) + ' ' + c.campo);
            const int coluna = modelo->coluna(QString::fromUtf8(c.campo));
            ASSERT_GE(coluna, 0);
            // Stays -1 when no row has the number, which the assertion after the loop turns into a
            // failure before the index is used.
            int linha = -1;
            for (int r = 0; r < modelo->rowCount(); ++r)
                if (modelo->index(r, modelo->coluna(QStringLiteral("NFE_NUMERO")))
                        .data(Qt::EditRole)
                        .toString() == QLatin1String(c.numero))
                    linha = r;
            ASSERT_GE(linha, 0);
            const QModelIndex i = modelo->index(linha, coluna);
            EXPECT_EQ(i.data(PapelGerenciar::Imagem), c.imagem);
            EXPECT_EQ(i.data(PapelGerenciar::CorTexto), c.cor);
            // Bold and colour go together: a cell is bold exactly when it has a text colour.
            EXPECT_EQ(i.data(PapelGerenciar::Negrito).toBool(), c.cor.isValid());
            // A picture cell must give no text, or the raw column value would be drawn along with
            // the picture.
            if (c.imagem.isValid()) {
                EXPECT_TRUE(i.data(Qt::DisplayRole).toString().isEmpty());
                EXPECT_EQ(i.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
            }
            if (c.texto) {
                EXPECT_EQ(i.data(Qt::DisplayRole).toString(), QString::fromUtf8(c.texto));
            }
            EXPECT_FALSE(modelo->flags(i) & Qt::ItemIsEditable);
        }
        EXPECT_EQ(grade->verticalHeader()->defaultSectionSize(), 30);
        // The check and picture columns have no header text; the others their titles.
        EXPECT_TRUE(modelo->headerData(0, Qt::Horizontal).toString().isEmpty());
        EXPECT_TRUE(modelo->headerData(1, Qt::Horizontal).toString().isEmpty());
        EXPECT_EQ(modelo->headerData(modelo->coluna(QStringLiteral("NFATUAL")), Qt::Horizontal).toString(),
                  QStringLiteral("Manifesto"));
        EXPECT_TRUE(modelo->flags(modelo->index(0, 0)) & Qt::ItemIsUserCheckable);
    };

    auto janela = abrir();
    QAbstractItemModelTester tester(janela->modeloNFe(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Every note in the table has "10" in its number, and a search by number drops the date. The
    // default search would leave out 1001, which is outside the range and is needed for two of the
    // cells.
    filho<QLineEdit>(*janela, "edtPesquisaNFe")->setText(QStringLiteral("10"));
    filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->setCurrentIndex(0);
    filho<QComboBox>(*janela, "edtSituacaoNFe")->setCurrentIndex(0);
    filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
    concluir(janela.get());
    conferir(janela->gradeNFe(), janela->modeloNFe(), nfe);
    const int nfsit = janela->modeloNFe()->coluna(QStringLiteral("NFSITUACAO"));
    const int nfatual = janela->modeloNFe()->coluna(QStringLiteral("NFATUAL"));
    // The alignment value also holds a vertical part; the mask keeps only the horizontal one for
    // the comparison.
    EXPECT_EQ(janela->modeloNFe()->index(0, nfsit).data(Qt::TextAlignmentRole).toInt() &
                  Qt::AlignHorizontal_Mask,
              int(Qt::AlignHCenter));
    EXPECT_EQ(janela->modeloNFe()->index(0, nfatual).data(Qt::TextAlignmentRole).toInt() &
                  Qt::AlignHorizontal_Mask,
              int(Qt::AlignHCenter));
    janela->gradeNFe()->resize(1600, 600);
    // A picture for a person to look at, with its path printed. No check depends on it.
    const QString imagemNFe = QDir::temp().filePath(QStringLiteral("tarvelin-gerenciar-nfe.png"));
    janela->grab().save(imagemNFe);
    std::printf("NF-e list: %s\n", qPrintable(imagemNFe));

    filho<QPushButton>(*janela, "btnCTe")->click();
    filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
    concluir(janela.get());
    conferir(janela->gradeCTe(), janela->modeloCTe(), cte);
    // The same column is aligned to the right in the CT-e list, while the NF-e list centres it.
    EXPECT_EQ(janela->modeloCTe()
                      ->index(0, janela->modeloCTe()->coluna(QStringLiteral("NFATUAL")))
                      .data(Qt::TextAlignmentRole)
                      .toInt() &
                  Qt::AlignHorizontal_Mask,
              int(Qt::AlignRight));
    EXPECT_TRUE(janela->gradeCTe()->alternatingRowColors());
    const QString imagemCTe = QDir::temp().filePath(QStringLiteral("tarvelin-gerenciar-cte.png"));
    janela->grab().save(imagemCTe);
    std::printf("CT-e list: %s\n", qPrintable(imagemCTe));

    // Company 2 does not use cost centres: the column stays blank, whatever the count.
    auto beta = abrir(QStringLiteral("2"));
    EXPECT_FALSE(beta->usaCentroCusto());
    EXPECT_FALSE(beta->modeloNFe()->usaCentroCusto());
    // The window of company 2 has no rows loaded, so the blank column is checked on the loaded
    // list by switching its setting off. Notes 1002 and 1003 showed pictures 11 and 12 in this
    // column before the switch.
    janela->modeloNFe()->setUsaCentroCusto(false);
    for (int r = 0; r < janela->modeloNFe()->rowCount(); ++r)
        EXPECT_FALSE(janela->modeloNFe()
                         ->index(r, janela->modeloNFe()->coluna(QStringLiteral("CENTROCUSTO")))
                         .data(PapelGerenciar::Imagem)
                         .isValid());
    // isHidden() tells whether the widget itself was hidden, so it works for a label whose window
    // is not on screen.
    EXPECT_TRUE(filho<QLabel>(*beta, "imgCentroCustoOK")->isHidden());
    EXPECT_FALSE(filho<QLabel>(*janela, "imgCentroCustoOK")->isHidden());
}

// Follows one loaded list through checking, sorting and changing tabs, and watches the request
// count to see which of these read from the server.
TEST_F(GerenciarDFe, SelectionSortAndTabSwitches) {
    iniciar();
    auto janela = abrir();
    auto* grade = janela->gradeNFe();
    auto* modelo = janela->modeloNFe();
    QAbstractItemModelTester tester(modelo, QAbstractItemModelTester::FailureReportingMode::Fatal);
    filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->setCurrentIndex(0);
    filho<QComboBox>(*janela, "edtSituacaoNFe")->setCurrentIndex(0);
    filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
    concluir(janela.get());
    const int linhas = modelo->rowCount();
    // The same nine notes as the "all of the range" case. The steps below use row 2 and need
    // several rows, so the test stops if the list is different.
    ASSERT_EQ(linhas, 9);
    TFDMemTable& notas = janela->notas();
    // Counts in the table behind the list, not in the model, to prove that a check mark reaches
    // the data the operations use. Record numbers start at 1, and the walk leaves the last record
    // current.
    const auto selecionadas = [&] {
        int n = 0;
        for (int r = 1; r <= notas.RecordCount(); ++r) {
            notas.SetRecNo(r);
            n += notas.FieldByName(QStringLiteral("selecionar"))->AsBoolean() ? 1 : 0;
        }
        return n;
    };

    // The check column: one row by hand, then all, then none.
    EXPECT_TRUE(grade->model()->setData(grade->model()->index(2, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(selecionadas(), 1);
    auto* todos = filho<QCheckBox>(*janela, "cbkTodos");
    // The first click checks everything, including the row already checked by hand; the second
    // clears everything.
    todos->click();
    EXPECT_EQ(selecionadas(), linhas);
    for (int r = 0; r < linhas; ++r)
        EXPECT_EQ(grade->model()->index(r, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    todos->click();
    EXPECT_EQ(selecionadas(), 0);
    EXPECT_FALSE(grade->isHidden());

    // A header click sorts the loaded rows without reading again.
    const qsizetype pedidos = servidor->requests().size();
    // Emits the header's signal directly in place of a mouse click. The first click on a column
    // sorts it in ascending order.
    grade->horizontalHeader()->sectionClicked(modelo->coluna(QStringLiteral("NFE_RAZAO_EMIT")));
    const int emitente = modelo->coluna(QStringLiteral("NFE_RAZAO_EMIT"));
    QStringList nomes;
    for (int r = 0; r < grade->model()->rowCount(); ++r)
        nomes << grade->model()->index(r, emitente).data(Qt::EditRole).toString();
    // The expected order is the same names sorted here, so the check does not depend on which
    // names the seed holds.
    QStringList ordenados = nomes;
    std::sort(ordenados.begin(), ordenados.end());
    EXPECT_EQ(nomes, ordenados);
    EXPECT_EQ(grade->model()->rowCount(), linhas);
    EXPECT_EQ(servidor->requests().size(), pedidos);

    // CT-e and back: the NF-e list is empty until the next search.
    filho<QPushButton>(*janela, "btnCTe")->click();
    EXPECT_EQ(janela->modeloCTe()->rowCount(), 0);
    filho<QPushButton>(*janela, "btnNFe")->click();
    EXPECT_TRUE(janela->naListaNFe());
    // Changing tabs empties the list, so the nine rows are gone without a new search.
    EXPECT_EQ(modelo->rowCount(), 0);

    // A selection filter left on (as an operation on the selected rows leaves it) does not hide the
    // rows of the next CT-e read.
    filho<QPushButton>(*janela, "btnCTe")->click();
    // Nothing is selected at this point, so a filter that survived the read would hide every row.
    // The five rows expected are those of the default CT-e search.
    janela->filtraSelecionadas();
    filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
    concluir(janela.get());
    EXPECT_EQ(janela->gradeCTe()->model()->rowCount(), 5);
}

// A failed read says so and shows no rows of the read before; the overlay goes in every case.
TEST_F(GerenciarDFe, FailedReadsShowTheReasonAndClearTheList) {
    iniciar();
    auto janela = abrir();
    filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
    concluir(janela.get());
    // Without rows from a good read, the later check for an empty list would prove nothing.
    ASSERT_GT(janela->modeloNFe()->rowCount(), 0);
    servidor.reset(); // the server goes away
    filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
    // Checked before concluir(), while the read is still pending: the overlay is put up and the
    // grid hidden in the click itself.
    EXPECT_TRUE(janela->findChild<QWidget*>(QStringLiteral("TLoadingOverlay")));
    EXPECT_TRUE(janela->gradeNFe()->isHidden());
    concluir(janela.get());
    EXPECT_EQ(janela->modeloNFe()->rowCount(), 0);
    EXPECT_TRUE(janela->ultimoToast().texto.startsWith(QStringLiteral("Erro ao carregar os dados. ")))
        << janela->ultimoToast().texto.toStdString();
    // There must be a reason after the fixed prefix; its wording is left open, as it depends on
    // how the connection fails.
    EXPECT_GT(janela->ultimoToast().texto.size(), QStringLiteral("Erro ao carregar os dados. ").size());
    EXPECT_EQ(janela->ultimoToast().cor, corErro);
    EXPECT_FALSE(janela->gradeNFe()->isHidden());
    EXPECT_FALSE(janela->findChild<QWidget*>(QStringLiteral("TLoadingOverlay")));

    // A server that answers 500: the opening fails with its reason, and a search says why too.
    iniciar({QStringLiteral("--fault"), QStringLiteral("500")});
    const QString http500 =
        QStringLiteral("O servidor de aplicação respondeu com erro (HTTP 500 Internal Server Error).");
    // Built after the second iniciar(), so its environment holds the settings of the server that
    // answers 500.
    TfrmGerenciarDFe outra(ambiente());
    // ChamaForm() reads the configuration on opening, and the failure comes out as an exception
    // whose message carries the server's reason. Reaching ADD_FAILURE means that it opened anyway.
    try {
        outra.ChamaForm(dados());
        ADD_FAILURE() << "opened";
    } catch (const std::exception& e) {
        EXPECT_EQ(mensagemDe(e), QStringLiteral("Erro. ") + http500);
    }
    // The window object is used again after the refused opening, to show that a search reports the
    // same reason in a toast instead of an exception.
    filho<QPushButton>(outra, "btnCTe")->click();
    filho<QPushButton>(outra, "btnPesquisaCTe")->click();
    concluir(&outra);
    EXPECT_EQ(outra.ultimoToast().texto, QStringLiteral("Erro ao carregar os dados. ") + http500);
    EXPECT_EQ(outra.modeloCTe()->rowCount(), 0);
}

// The tile of the main window: a window that cannot open tells why, and the main window stays.
TEST_F(GerenciarDFe, MainWindowShowsTheRefusalAndStaysUsable) {
    iniciar({QStringLiteral("--fault"), QStringLiteral("500")});
    TempDir pasta;
    TfrmPrincipal::Ambiente a;
    a.dialogos = &dialogos;
    a.pastaInstalacao = pasta.path();
    a.pastaPrograma = pasta.path();
    a.agora = [this] { return relogio; };
    a.servidor = servidor->config();
    TfrmPrincipal principal(a);
    principal.show();
    principal.aposLogin(std::make_unique<TDadosBasico>(dados()));
    // The login starts work that ends later; the tile is clicked only once that is done.
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    principal.clicarBloco(TfrmPrincipal::Bloco::GerenciaDFe);
    ASSERT_FALSE(dialogos.mensagens(TipoMensagem::Erro).isEmpty());
    EXPECT_EQ(
        dialogos.mensagens(TipoMensagem::Erro).last(),
        QStringLiteral("Erro. O servidor de aplicação respondeu com erro (HTTP 500 Internal Server Error)."));
    EXPECT_TRUE(principal.isVisible());
    // No modal window may be left behind, as it would block the main window even though that is
    // visible.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The tile can be tried again.
    principal.clicarBloco(TfrmPrincipal::Bloco::GerenciaDFe);
    // Two messages in all after two tries: one for each click, and none from the login.
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).size(), 2);
    EXPECT_TRUE(principal.isVisible());
}

// The demonstration data: the window lists the demo company's received notes with its defaults.
// The search button fades while the pointer is over it. The loading overlay covers it while the
// search runs; once the list is in, it is drawn at full strength again, not as if disabled.
TEST_F(GerenciarDFe, SearchButtonsAreDrawnEnabledWhenTheSearchEnds) {
    iniciar();
    auto janela = abrir();
    // The window has to be on screen, or the mouse moves below would not reach the button.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    for (const char* nome : {"btnPesquisaNFe", "btnPesquisaCTe"}) {
        SCOPED_TRACE(nome);
        // Compared as std::string so that the characters are compared; two char pointers would be
        // compared by address.
        if (nome == std::string("btnPesquisaCTe"))
            filho<QPushButton>(*janela, "btnCTe")->click();
        auto* botao = filho<QPushButton>(*janela, nome);
        auto* efeito = qobject_cast<QGraphicsOpacityEffect*>(botao->graphicsEffect());
        ASSERT_NE(efeito, nullptr);
        QTest::mouseMove(botao);
        // Waits until the fade has begun, so that the final check sees a real return to full
        // strength and not a button that never changed.
        ASSERT_TRUE(esperarAte([&] { return efeito->opacity() < 1.0; })) << "faded under the pointer";
        QTest::mouseClick(botao, Qt::LeftButton);
        concluir(janela.get());
        // Delivers the events still queued after the search, so that the opacity is read in its
        // final state.
        QApplication::processEvents();
        EXPECT_EQ(efeito->opacity(), 1.0);
    }
}

// Closing the window while its list is being read gives the main window back at once: the read is
// abandoned, not waited for. The server holds the read until the test releases it; only a guard
// releases it twenty seconds later (within the client's own time limit), so a close that waits for the read
// returns with it released.
TEST_F(GerenciarDFe, ClosingWhileTheListIsReadAbandonsTheReadAndShowsNothing) {
    iniciar({QStringLiteral("--hold")});
    const QString lista = QStringLiteral("N.NFE_TIPO = 'N'");
    // The hold is set before the click, so the list's read cannot slip through. It matches by a
    // piece of the statement, which leaves the configuration read of the opening free to finish.
    ASSERT_TRUE(servidor->reter(AppServerProcess::Retida::Leitura, lista));
    QWidget principal;
    principal.show();
    AmbienteGerenciar a = ambiente();
    a.principal = &principal;
    auto janela = std::make_unique<TfrmGerenciarDFe>(a);
    janela->preparar(dados());
    janela->show();
    filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
    // The close has to fall in the middle of the read, so the test goes on only once the server is
    // holding it.
    ASSERT_TRUE(esperarAte([&] { return servidor->retidas(AppServerProcess::Retida::Leitura, lista) == 1; }));

    std::promise<void> fechou;
    // Waits for the signal or for twenty seconds, then releases the read in either case. Use no
    // ASSERT between here and the join: it would return from the test and destroy a thread still
    // running, which ends the program.
    std::thread guarda([this, lista, fim = fechou.get_future()] {
        fim.wait_for(std::chrono::seconds(20));
        servidor->liberar(AppServerProcess::Retida::Leitura, lista);
    });
    filho<QPushButton>(*janela, "btnSair")->click();
    // Destroying the window belongs to what is being tested, since a wait for the read could also
    // hide in its destructor.
    janela.reset();
    // Has to be taken before set_value(), because the guard releases the read as soon as it is
    // signalled. 1 means the close returned while the read was still held; 0 means that it came
    // back only after the guard's release.
    const int retidaAoFechar = servidor->retidas(AppServerProcess::Retida::Leitura, lista);
    fechou.set_value();
    guarda.join();

    EXPECT_EQ(retidaAoFechar, 1) << "the close waited for the read";
    EXPECT_TRUE(principal.isVisible());
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty());
    // The abandoned read no longer counts as a running task once it has been released.
    EXPECT_EQ(tarefasEmAndamento(), 0);
}

TEST_F(GerenciarDFe, DemoDataListsReceivedNotes) {
    // Created directly and not through iniciar(), which would load the base seed as well and add
    // its notes to the list.
    servidor = std::make_unique<AppServerProcess>(QStringList{
        QStringLiteral("--demo"), QStringLiteral("--seed"), QStringLiteral(TARVELIN_SEED_DEMO_GERENCIAR)});
    // Uses the real date, so that the default range the demo notes must fall in is counted back
    // from today, as it is for someone opening the demonstration.
    relogio = QDateTime::currentDateTime();
    // The main window hides while this one is open and comes back when it closes.
    QWidget principal;
    principal.show();
    AmbienteGerenciar a = ambiente();
    a.principal = &principal;
    auto janela = std::make_unique<TfrmGerenciarDFe>(a);
    janela->preparar(dados());
    janela->show();
    // The main window is hidden as soon as this one is shown, and comes back when "Sair" closes
    // it.
    EXPECT_FALSE(principal.isVisible());
    filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
    concluir(janela.get());
    EXPECT_EQ(numeros(janela->gradeNFe(), janela->modeloNFe()),
              QStringList({QStringLiteral("3101"), QStringLiteral("3102"), QStringLiteral("777")}));
    filho<QPushButton>(*janela, "btnCTe")->click();
    filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
    concluir(janela.get());
    EXPECT_EQ(numeros(janela->gradeCTe(), janela->modeloCTe()),
              QStringList({QStringLiteral("4501"), QStringLiteral("4502")}));
    filho<QPushButton>(*janela, "btnSair")->click();
    EXPECT_FALSE(janela->isVisible());
    EXPECT_TRUE(principal.isVisible());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Manifestation of the selection

namespace {

const QString seedManifestacao = QStringLiteral(TARVELIN_SEED_MANIFESTACAO);

// Both ends are included: intervalo(503, 522) gives 20 ids. If ate is below de the list is empty.
QList<int> intervalo(int de, int ate) {
    QList<int> ids;
    for (int i = de; i <= ate; ++i)
        ids << i;
    return ids;
}

// The send state of each row the manifestation tab shows, by id.
QMap<int, QString> estadosNaManifestacao(TfrmGerenciarDFe& janela) {
    QMap<int, QString> out;
    // The grid shows the key but not the id, so each row's key is looked up in the window's table
    // to reach its id and state. This moves the table's current record. A key that is not found is
    // reported and the other rows are still read.
    QAbstractItemModel* m = janela.gradeManifesto()->model();
    TFDMemTable& t = janela.notas();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QString chave = m->index(r, 3).data(Qt::EditRole).toString();
        if (!t.Locate(QStringLiteral("NFE_CHAVE"), chave)) {
            ADD_FAILURE() << chave.toStdString();
            continue;
        }
        out[t.FieldByName(QStringLiteral("NFE_ID"))->AsInteger()] =
            t.FieldByName(QStringLiteral("Situacao_Temp"))->AsString();
    }
    return out;
}

} // namespace

// The window fixture with a second seed loaded on top of the first. Windows are opened for company
// 5, which owns the documents numbered from 501 and 701 used below. SetUp already starts a server;
// a test that needs other options calls iniciar() again before opening a window.
class Manifestacao : public GerenciarDFe {
protected:
    void SetUp() override { iniciar({QStringLiteral("--seed"), seedManifestacao}); }
    std::unique_ptr<TfrmGerenciarDFe> abrirDelta() { return abrir(QStringLiteral("5")); }
    // Calls the button's handler directly and waits, so the rows are loaded when it returns. It
    // does not change tabs, so the window must already be on the NF-e list.
    void listarNFe(TfrmGerenciarDFe& janela) {
        janela.btnPesquisaNFeClick();
        concluir(&janela);
    }
    // Switches to the CT-e tab first, which also empties the list, and then searches.
    void listarCTe(TfrmGerenciarDFe& janela) {
        janela.btnCTeClick();
        janela.btnPesquisaCTeClick();
        concluir(&janela);
    }
    // Reads the tables straight from the server, past the window, so that what was written is
    // checked in the database itself. It makes a request of its own, so do not call it between two
    // counts of the requests.
    QList<QStringList> linhas(const QString& sql) {
        TFDMemTable t;
        TRestEntityTarvelin(servidor->config(), QString(), QString()).ler(t, sql);
        QList<QStringList> out;
        for (t.First(); !t.Eof(); t.Next()) {
            QStringList l;
            for (int c = 0; c < t.FieldCount(); ++c)
                l << t.Fields(c)->AsString();
            out << l;
        }
        return out;
    }
};

// For each operation, tries one document too many and then exactly the limit, using the same
// window throughout.
TEST_F(Manifestacao, LimitsPerOperationGiveTheNoticeAndReloadTheList) {
    auto janela = abrirDelta();
    // operacao points to the window's handler. emCaixa is true when the notice comes in a dialogue
    // box and false when it comes as a toast.
    struct Caso {
        void (TfrmGerenciarDFe::*operacao)();
        bool nfe;
        int limite;
        QString aviso;
        bool emCaixa;
    };
    // Only the NF-e confirmation takes 35 documents; the other operations take 20. The texts
    // differ in small ways between operations and are compared exactly.
    const Caso casos[] = {
        {&TfrmGerenciarDFe::btnConfirmarClick, true, 35,
         QStringLiteral("Selecione apenas 35 notas por vez, para serem manifestadas! "), false},
        {&TfrmGerenciarDFe::btnDesconhecerClick, true, 20,
         QStringLiteral("Selecione apenas 20 notas por vez, para serem manifestadas! "), false},
        {&TfrmGerenciarDFe::btnOperacaoNaoRealizadaClick, true, 20,
         QStringLiteral("Selecione apenas 20 notas por vez, para serem manifestadas."), true},
        {&TfrmGerenciarDFe::btnDesacordoClick, false, 20,
         QStringLiteral("Selecione apenas 20 Conhecimentos por vez, para serem manifestadas! "), false},
        {&TfrmGerenciarDFe::btnConfirmarCTeClick, false, 20,
         QStringLiteral("Selecione apenas 20 Conhecimentos por vez, para serem manifestadas! "), false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.aviso.toStdString());
        // One over the limit: the notice, the list read again with nothing selected.
        c.nfe ? listarNFe(*janela) : listarCTe(*janela);
        GerenciarModel* modelo = c.nfe ? janela->modeloNFe() : janela->modeloCTe();
        // Authorised documents that carry no event, so that none is dropped.
        QList<int> ids = c.nfe ? QList<int>{501} + intervalo(503, 503 + c.limite - 1)
                               : QList<int>{701} + intervalo(703, 703 + c.limite - 1);
        ASSERT_EQ(ids.size(), c.limite + 1);
        marcar(*janela, modelo, ids);
        // Counted after the list was loaded, so any later request comes from the operation: it
        // reads the list again, and this is what clears the selection.
        const int leiturasAntes = static_cast<int>(servidor->requests().size());
        (janela.get()->*c.operacao)();
        concluir(janela.get());
        if (c.emCaixa)
            EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).last(), c.aviso);
        else
            EXPECT_EQ(janela->ultimoToast().texto, c.aviso);
        EXPECT_FALSE(janela->naManifestacao());
        EXPECT_GT(static_cast<int>(servidor->requests().size()), leiturasAntes);
        int marcadas = 0;
        for (int r = 0; r < modelo->rowCount(); ++r)
            marcadas += modelo->selecionado(r) ? 1 : 0;
        EXPECT_EQ(marcadas, 0);

        // At the limit: the manifestation tab with every document waiting.
        ids.removeFirst();
        marcar(*janela, modelo, ids);
        (janela.get()->*c.operacao)();
        concluir(janela.get());
        ASSERT_TRUE(janela->naManifestacao());
        const auto estados = estadosNaManifestacao(*janela);
        EXPECT_EQ(estados.size(), c.limite);
        for (const QString& e : estados)
            EXPECT_EQ(e, QStringLiteral("0"));
        janela->btnCancelarClick();
        concluir(janela.get());
        // Cancelling leads back to the list the operation was started from, NF-e or CT-e.
        EXPECT_EQ(janela->naListaNFe(), c.nfe);
    }
    // Nothing was written by preparing.
    EXPECT_TRUE(linhas(QStringLiteral("SELECT NFEUSU_ID FROM dbo.NFE_USUARIO_MANIFESTOU")).isEmpty());
}

// Separates two outcomes: documents that already carry the event are dropped and the rest go on,
// while one booked or cancelled document stops the whole operation.
TEST_F(Manifestacao, DocumentsCarryingTheEventAreDroppedAndEverySelectedOneIsChecked) {
    auto janela = abrirDelta();
    listarNFe(*janela);
    // Three selected, one already confirmed: the notice, two waiting, the third unselected.
    marcar(*janela, janela->modeloNFe(), {501, 502, 503});
    janela->btnConfirmarClick();
    concluir(janela.get());
    EXPECT_EQ(janela->ultimoToast().texto,
              QStringLiteral("Existem nota(s) selecionada(s) que já foram confirmadas! Essa(s) nota(s) serão "
                             "descartada(s)! "));
    ASSERT_TRUE(janela->naManifestacao());
    // 502 is dropped, and the other two wait with state "0".
    EXPECT_EQ(estadosNaManifestacao(*janela),
              (QMap<int, QString>{{501, QStringLiteral("0")}, {503, QStringLiteral("0")}}));
    EXPECT_TRUE(filho<QFrame>(*janela, "recJustificativa")->isHidden());
    EXPECT_EQ(filho<QLabel>(*janela, "lblOperacao")->text(), QStringLiteral("Confirmando Operação"));
    EXPECT_EQ(janela->iOperacao(), gerenciar::TOperacao::opConfirmacao);
    janela->btnCancelarClick();
    concluir(janela.get());

    // Only the confirmed one selected: cancelled, and the NF-e confirmation only drops the filter.
    marcar(*janela, janela->modeloNFe(), {502});
    janela->btnConfirmarClick();
    concluir(janela.get());
    EXPECT_EQ(janela->ultimoToast().texto,
              QStringLiteral("Operação cancelada! Todas as notas selecionadas já foram confirmadas! "));
    EXPECT_TRUE(janela->naListaNFe());

    // A note booked by the firm anywhere in the selection refuses the whole operation.
    listarNFe(*janela);
    marcar(*janela, janela->modeloNFe(), {501, 503, 541});
    // The booked note is last in the selection, so checking only the first would miss it. The
    // unchanged request count shows that the refusal is decided from the rows already loaded.
    const qsizetype pedidos = servidor->requests().size();
    janela->btnDesconhecerClick();
    concluir(janela.get());
    EXPECT_EQ(janela->ultimoToast().texto,
              QStringLiteral("NF-e já processada na Vesk. Nâo é permitido a alteração da mesma! "));
    EXPECT_TRUE(janela->naListaNFe());
    EXPECT_EQ(servidor->requests().size(), pedidos);

    // So does a cancelled one (listed with every situation).
    filho<QComboBox>(*janela, "edtSituacaoNFe")->setCurrentIndex(0);
    listarNFe(*janela);
    marcar(*janela, janela->modeloNFe(), {501, 540});
    janela->btnOperacaoNaoRealizadaClick();
    concluir(janela.get());
    EXPECT_EQ(janela->ultimoToast().texto,
              QStringLiteral("NF-e com situação cancelada. Não é permitido a alteração da mesma! "));

    // CT-e: the disagreement refuses a cancelled CT-e; the firm's confirmation does not look.
    listarCTe(*janela);
    marcar(*janela, janela->modeloCTe(), {701, 725});
    janela->btnDesacordoClick();
    concluir(janela.get());
    EXPECT_EQ(janela->ultimoToast().texto,
              QStringLiteral("CT-e com situação cancelada. Não é permitido a alteração da mesma! "));
    EXPECT_FALSE(janela->naManifestacao());
    // Nothing is selected again here: the refused disagreement left 701 and 725 selected, and the
    // firm's confirmation accepts the same pair.
    janela->btnConfirmarCTeClick();
    concluir(janela.get());
    EXPECT_TRUE(janela->naManifestacao());
    janela->btnCancelarClick();
    concluir(janela.get());

    // A disagreement already sent drops that CT-e.
    marcar(*janela, janela->modeloCTe(), {701, 702});
    janela->btnDesacordoClick();
    concluir(janela.get());
    EXPECT_EQ(
        janela->ultimoToast().texto,
        QStringLiteral("Existem conhecimento(s) selecionado(s) que já tenham evento de desacordo! Esse(s) "
                       "conhecimentos(s) serão descartado(s)! "));
    EXPECT_EQ(estadosNaManifestacao(*janela), (QMap<int, QString>{{701, QStringLiteral("0")}}));
    // The disagreement needs a justification, so its field is shown; for the confirmation above it
    // was hidden.
    EXPECT_FALSE(filho<QFrame>(*janela, "recJustificativa")->isHidden());
}

// An empty selection takes the same path as one whose documents were all dropped: nothing remains
// to send, so the notice is the same.
TEST_F(Manifestacao, NothingSelectedEndsWithTheCancellationNotice) {
    auto janela = abrirDelta();
    listarNFe(*janela);
    janela->btnConfirmarClick();
    concluir(janela.get());
    EXPECT_EQ(janela->ultimoToast().texto,
              QStringLiteral("Operação cancelada! Todas as notas selecionadas já foram confirmadas! "));
    EXPECT_FALSE(janela->naManifestacao());
}

TEST_F(Manifestacao, JustificationOfFourteenCharactersIsRefused) {
    auto janela = abrirDelta();
    listarNFe(*janela);
    marcar(*janela, janela->modeloNFe(), {501});
    janela->btnDesconhecerClick();
    concluir(janela.get());
    ASSERT_TRUE(janela->naManifestacao());
    janela->justificativa()->setPlainText(QStringLiteral("   mercadoria nao  "));
    // The text is turned into capitals as it is set, while the spaces around it stay.
    EXPECT_EQ(janela->justificativa()->toPlainText(), QStringLiteral("   MERCADORIA NAO  "));
    // Eighteen characters, but fourteen without the outer spaces: the length is judged on the
    // trimmed text, so padding does not help.
    janela->justificativa()->setPlainText(QStringLiteral("  ") + QString(14, u'x') + QStringLiteral("  "));
    const qsizetype pedidos = servidor->requests().size();
    filho<QPushButton>(*janela, "btnEnviarOPNFe")->click();
    EXPECT_EQ(janela->ultimoToast().texto,
              QStringLiteral("Informe uma justificativa maior que 15 caracteres! "));
    EXPECT_EQ(servidor->requests().size(), pedidos);
    // The refusal sends nothing and leaves the button enabled, so the user can correct the text
    // and try again.
    EXPECT_TRUE(filho<QPushButton>(*janela, "btnEnviarOPNFe")->isEnabled());
    // Longer than the column: cut at 500.
    janela->justificativa()->setPlainText(QString(600, u'y'));
    EXPECT_EQ(janela->justificativa()->toPlainText().size(), 500);
}

// Sends a confirmation for two CT-e, reads both tables back, and then tries again to show that no
// second pair of records is written.
TEST_F(Manifestacao, FirmsCTeConfirmationWritesBothRecordsOncePerDocument) {
    auto janela = abrirDelta();
    listarCTe(*janela);
    marcar(*janela, janela->modeloCTe(), {701, 703});
    janela->btnConfirmarCTeClick();
    concluir(janela.get());
    ASSERT_TRUE(janela->naManifestacao());
    EXPECT_EQ(filho<QLabel>(*janela, "lblOperacao")->text(), QStringLiteral("Confirmação do CT-e."));
    filho<QPushButton>(*janela, "btnEnviarOPNFe")->click();
    concluir(janela.get());
    // "3" is the state of a document whose records were written; before the send it was "0".
    EXPECT_EQ(estadosNaManifestacao(*janela),
              (QMap<int, QString>{{701, QStringLiteral("3")}, {703, QStringLiteral("3")}}));
    EXPECT_EQ(janela->ultimoToast().cor, 0xFF06BE58u);
    // Disabled after the send, so the same documents cannot be sent twice from this tab.
    EXPECT_FALSE(filho<QPushButton>(*janela, "btnEnviarOPNFe")->isEnabled());
    EXPECT_FALSE(janela->gradeManifesto()->isHidden());

    EXPECT_EQ(
        linhas(QStringLiteral("SELECT NFEUSU_FK_NFE, NFEUSU_FK_EMPRESA, NFEUSU_FK_USUARIO, NFEUSU_OPERACAO "
                              "FROM dbo.NFE_USUARIO_MANIFESTOU ORDER BY NFEUSU_FK_NFE")),
        (QList<QStringList>{{"701", "5", "30", "CONFIRMAÇÃO CT-E"}, {"703", "5", "30", "CONFIRMAÇÃO CT-E"}}));
    // The lower bound on the id leaves out the events the seed brought in, such as the one on 702,
    // so that only those written by the test are compared.
    const QString eventos = QStringLiteral(
        "SELECT NFE_EVENTOS_FK_NFE, NFE_EVENTOS_FK_TP_EVENTO, NFE_EVENTOS_INTEGRADO, "
        "COALESCE(NFE_EVENTOS_JUSTIFICATIVA, '') FROM dbo.NFE_EVENTOS WHERE NFE_EVENTOS_ID >= 1000 "
        "ORDER BY NFE_EVENTOS_FK_NFE");
    EXPECT_EQ(linhas(eventos), (QList<QStringList>{{"701", "226", "N", ""}, {"703", "226", "N", ""}}));

    // "Voltar" returns to the CT-e list; a second confirmation drops both, adding nothing.
    janela->btnCancelarClick();
    concluir(janela.get());
    EXPECT_FALSE(janela->naListaNFe());
    EXPECT_FALSE(janela->naManifestacao());
    // Both documents now carry the event, so the second try drops them and ends before the tab
    // opens. The event count of 2 confirms it.
    marcar(*janela, janela->modeloCTe(), {701, 703});
    janela->btnConfirmarCTeClick();
    concluir(janela.get());
    EXPECT_EQ(
        janela->ultimoToast().texto,
        QStringLiteral("Operação cancelada! Todas os conhecimentos selecionados já foram confirmados! "));
    EXPECT_EQ(linhas(eventos).size(), 2);
}

// Replaces the server of SetUp with one that refuses a single write. Each CT-e writes a user
// record and then an event record, so 701 takes writes 1 and 2, and 703 takes 3 and 4, the last
// being refused.
TEST_F(Manifestacao, RefusedEventRecordLeavesTheDocumentRejectedWithItsErrorRow) {
    // The fourth table write is the second document's event record.
    iniciar(
        {QStringLiteral("--seed"), seedManifestacao, QStringLiteral("--refuse-write"), QStringLiteral("4")});
    auto janela = abrirDelta();
    janela->resize(1280, 720);
    listarCTe(*janela);
    marcar(*janela, janela->modeloCTe(), {701, 703});
    janela->btnConfirmarCTeClick();
    concluir(janela.get());
    filho<QPushButton>(*janela, "btnEnviarOPNFe")->click();
    concluir(janela.get());
    // The failure stays with its own document: 701 ends registered ("3") and 703 rejected ("2"),
    // and only 703 has an error message.
    EXPECT_EQ(estadosNaManifestacao(*janela),
              (QMap<int, QString>{{701, QStringLiteral("3")}, {703, QStringLiteral("2")}}));
    EXPECT_TRUE(janela->mensagemErro(701).isEmpty());
    EXPECT_FALSE(janela->mensagemErro(703).isEmpty());
    // The state column paints waiting, rejected and registered pictures.
    QAbstractItemModel* m = janela->gradeManifesto()->model();
    QList<int> imagens;
    for (int r = 0; r < m->rowCount(); ++r)
        imagens << m->index(r, 1).data(PapelGerenciar::Imagem).toInt();
    // Sorted so that the check does not depend on the order of the rows in the tab.
    std::sort(imagens.begin(), imagens.end());
    EXPECT_EQ(imagens, (QList<int>{8, 9}));
    // 703 has no event record, which matches the state the window shows for it.
    EXPECT_EQ(
        linhas(QStringLiteral("SELECT NFE_EVENTOS_FK_NFE FROM dbo.NFE_EVENTOS WHERE NFE_EVENTOS_ID >= 1000")),
        (QList<QStringList>{{"701"}}));
    // Saves a picture only when the variable names a folder; a normal run writes nothing.
    if (const QByteArray pasta = qgetenv("TARVELIN_SCREENSHOTS"); !pasta.isEmpty())
        janela->grab().save(QDir(QString::fromLocal8Bit(pasta)).filePath(QStringLiteral("manifestacao.png")));
}
