/*
 * Drives the window that lists fiscal documents and checks the SQL its filters send to a server
 * process. A test starts that process with seed data, opens the window, sets controls found by
 * object name, clicks search and waits for the background tasks. It then decodes the last request
 * and compares it, blank by blank, with a fixed head plus the expected filter parts, and compares
 * the grid with the expected numbers. Dialogs, server and clock enter through AmbienteGerenciar,
 * so results do not depend on the day of the run.
 */
#include "AppServerProcess.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "GerenciarModel.h"
#include "Loading.h"
#include "Tarefas.h"
#include "uGerenciarDFe.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QUrl>

#include <memory>

// Failures show the texts, not their bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// GoogleTest looks for PrintTo in the namespace of the printed type, here the global one, so both
// overloads have to stay outside the anonymous namespace below.
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace {

// The path is a macro supplied by the build, and iniciar hands it to the server after --seed.
const QString seed = QStringLiteral(TARVELIN_SEED_GERENCIAR);

// Searches the window for a child with this object name and this type. If either does not match, a
// failure with the name is recorded and the result is null.
template <typename T>
T* filho(const QWidget& janela, const char* nome) {
    T* w = janela.findChild<T*>(QLatin1String(nome));
    EXPECT_NE(w, nullptr) << nome;
    return w;
}

// Waits until the window has no background task left, then runs the events still queued so that
// the widgets are up to date before a test reads them. ASSERT_TRUE leaves only this helper and
// needs it to return void.
void concluir(const QObject* janela) {
    ASSERT_TRUE(esperarAte([&] { return tarefasEmAndamentoDe(janela) == 0; }));
    QCoreApplication::processEvents();
}

// The statement of a server read as the server received it: the path's last segment, decoded and
// with the path escapes turned back.
QString sqlRecebido(const QJsonObject& pedido) {
    const QString caminho = pedido[QStringLiteral("path")].toString();
    // Cutting at the last slash works because a slash inside the statement travels as [&]. Percent
    // decoding has to come before the replacements: (@)1001(@) becomes %1001% at the end, whereas
    // restoring the signs first would make %10 look like an escape.
    QString sql = QUrl::fromPercentEncoding(caminho.mid(caminho.lastIndexOf(u'/') + 1).toUtf8());
    sql.replace(QLatin1String("[&]"), QLatin1String("/"));
    sql.replace(QLatin1String("(&)"), QLatin1String("#"));
    sql.replace(QLatin1String("(@)"), QLatin1String("%"));
    return sql;
}

// The statements' fixed heads, piece by piece as the program's literal text gives them.
const QString cabecaNFe = QStringLiteral(
    "SELECT N.*,      CASE       WHEN N.NFE_SITUACAO = 'A' THEN 'Autorizada'     WHEN N.NFE_SITUACAO = "
    "'C' THEN 'Cancelada'     WHEN N.NFE_SITUACAO = 'D' THEN 'Denegada'     END AS NFSITUACAO,      "
    "CASE         WHEN N.NFE_SIT_MANIFESTO = 'S'  THEN 'Não Manifestada'     WHEN N.NFE_SIT_MANIFESTO "
    "= 'C'  THEN 'Ciência Operação'     WHEN N.NFE_SIT_MANIFESTO = 'D'  THEN 'Desconhecimento'     WHEN "
    "N.NFE_SIT_MANIFESTO = 'N'  THEN 'Operação não Realizada'     WHEN N.NFE_SIT_MANIFESTO = 'F'  THEN "
    "'Confirmada'     END AS NFATUAL,        P.CPGTO_CODIGO,P.CPGTO_DESCRICAO,      (SELECT "
    "COUNT(C.NFPRODCC_ID)       FROM NFE_PROD PR        LEFT OUTER JOIN NFE_PROD_CENTRO_CUSTO C "
    "ON(C.NFPRODCC_FK_NFPROD = PR.NFPROD_ID)        WHERE PR.NFPROD_FK_NFE = N.NFE_ID) AS CENTROCUSTO, "
    "     (select count(PU.NFPROD_ID)       from NFE_PROD PU       where PU.NFPROD_FK_NFE = N.NFE_ID "
    "and PU.NFPROD_FK_TIPO_ITEM IS NULL) as TIPOITEM FROM dbo.NFE N LEFT OUTER JOIN dbo.CON_PAGTO P "
    "ON(P.CPGTO_ID = NFE_FK_CONDPGTO) WHERE N.NFE_TIPO = 'N' AND N.NFE_FK_EMPRESA = 1");
// Same shape as the other head, but for type C, with labels of its own for situation and
// manifestation and without the two counting columns. Both heads end inside the WHERE clause, so a
// filter part can simply start with AND. The company is fixed at 1, the default of dados.
const QString cabecaCTe = QStringLiteral(
    "SELECT N.*,      CASE       WHEN N.NFE_SITUACAO = 'A' THEN 'Autorizado'     WHEN N.NFE_SITUACAO = "
    "'C' THEN 'Cancelado'     WHEN N.NFE_SITUACAO = 'D' THEN 'Denegado'     END AS NFSITUACAO,      "
    "CASE         WHEN N.NFE_SIT_MANIFESTO = 'S'  THEN 'Não Manifestada'     WHEN N.NFE_SIT_MANIFESTO "
    "= 'A'  THEN 'Desacordo CT-e'     WHEN N.NFE_SIT_MANIFESTO = 'M'  THEN 'Confirmado CT-e Vesk'     "
    "END AS NFATUAL ,       P.CPGTO_CODIGO,P.CPGTO_DESCRICAO FROM dbo.NFE N LEFT OUTER JOIN "
    "dbo.CON_PAGTO P ON(P.CPGTO_ID = NFE_FK_CONDPGTO) WHERE N.NFE_TIPO = 'C' AND N.NFE_FK_EMPRESA = 1");

// The limits follow from the fixture's clock, 15 March 2024: the range starts on the first day of
// the month three months earlier and runs to the last second of the current day.
const QString emissao =
    QStringLiteral(" AND NFE_DATA_EMISSAO BETWEEN '01.12.2023 00:00:00' AND '15.03.2024 23:59:59'");
// The same range applied to the column NFE_DATA_CADASTRO.
const QString download =
    QStringLiteral(" AND NFE_DATA_CADASTRO BETWEEN '01.12.2023 00:00:00' AND '15.03.2024 23:59:59'");
// Selects notes that have an event of the given type inside the date range; 184 goes with
// confirmation and 185 with ciência. The flag adds the extra blank the statement has when the date
// kind brings the event in. When the manifestation filter adds it, that blank is absent.
QString evento(int tipo, bool branco) {
    return QString(branco ? QStringLiteral(" ") : QString()) +
           QStringLiteral(
               "NFE_ID IN (SELECT E.NFE_EVENTOS_FK_NFE             FROM dbo.NFE_EVENTOS E             "
               "WHERE              E.NFE_EVENTOS_FK_NFE = NFE_ID AND              "
               "E.NFE_EVENTOS_FK_TP_EVENTO = %1 AND              E.NFE_EVENTOS_DATA_HORA BETWEEN "
               "'01.12.2023 00:00:00' AND '15.03.2024 23:59:59'\t\t\t\t\t\t)   ")
               .arg(tipo);
}
// Belongs to manifestation index 6. The parentheses are needed because AND binds tighter than OR;
// without them, notes with C would come in whatever the other filters say.
const QString semOuCiencia = QStringLiteral(" AND  (N.NFE_SIT_MANIFESTO = 'S' OR N.NFE_SIT_MANIFESTO = 'C')");
// Belongs to situation index 1. The two blanks after AND are part of the expected text.
const QString autorizada = QStringLiteral(" AND  N.NFE_SITUACAO = 'A'");
const QString porEmissao = QStringLiteral(" ORDER BY NFE_DATA_EMISSAO");
// At least one item of the note has no item type.
const QString usoPendente =
    QStringLiteral(" AND (select count(PU.NFPROD_ID)       from NFE_PROD PU       where "
                   "PU.NFPROD_FK_NFE = N.NFE_ID and PU.NFPROD_FK_TIPO_ITEM IS NULL) > 0 ");
// No item lacks its type, which also holds for a note that has no items at all.
const QString usoConcluido =
    QStringLiteral(" AND (select count(PU.NFPROD_ID)       from NFE_PROD PU       where "
                   "PU.NFPROD_FK_NFE = N.NFE_ID and PU.NFPROD_FK_TIPO_ITEM IS NULL) = 0 ");

// Holds what one test needs: the server process, the scripted dialogs and a clock that tests can
// move. GoogleTest builds a new fixture for each test, so no server is shared between tests. The
// server is started by iniciar and not by the constructor, and the helpers that build the
// environment or read requests may only be called after it.
class GerenciarDFe : public ::testing::Test {
protected:
    // The extra arguments are appended after the seed option on the server's command line.
    void iniciar(const QStringList& extras = {}) {
        servidor = std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--seed"), seed} + extras);
    }
    // The members are destroyed after TearDown, so the server is still running while the remaining
    // tasks finish. The loading display is reached through a static call and belongs to no window,
    // hence it is hidden here.
    void TearDown() override {
        aguardarTarefas();
        TLoading::Hide();
    }
    AmbienteGerenciar ambiente() {
        AmbienteGerenciar a;
        a.dialogos = &dialogos;
        a.servidor = servidor->config();
        // The window gets a function and not a fixed time: it reads relogio at the moment of the
        // call, so a test can change the date between windows. It captures the fixture, which
        // outlives the windows a test opens in its body.
        a.agora = [this] { return relogio; };
        return a;
    }
    // Only the company id varies. Name, CNPJ, city and state are the same for every id, so the
    // heading of the window is too.
    static TDadosBasico dados(const QString& empresa = QStringLiteral("1")) {
        TDadosBasico d;
        d.UsuarioLogadoID = QStringLiteral("30");
        d.UsuarioFuncionarioVesk = QStringLiteral("S");
        d.EmpresaAtivaID = empresa;
        d.EmpresaAtivaRazao = QStringLiteral("ALFA COMERCIO LTDA");
        d.EmpresaAtivaCNPJ = QStringLiteral("11.222.333/0001-81");
        d.EmpresaAtivaMunicipio = QStringLiteral("CURITIBA");
        d.EmpresaAtivaUF = QStringLiteral("PR");
        return d;
    }
    // The user and company data are set through preparar before the window is shown. The caller
    // owns the window, and it is destroyed with the pointer.
    std::unique_ptr<TfrmGerenciarDFe> abrir(const QString& empresa = QStringLiteral("1")) {
        auto janela = std::make_unique<TfrmGerenciarDFe>(ambiente());
        janela->preparar(dados(empresa));
        janela->show();
        return janela;
    }
    // The numbers of the rows the list shows, in the grid's order.
    static QStringList numeros(const QTableView* grade, const GerenciarModel* modelo) {
        QStringList out;
        // The column is looked up by field name in the data model, while the rows are read through
        // the view's own model. An order imposed by the view is therefore kept, provided the
        // columns stay in place.
        const int c = modelo->coluna(QStringLiteral("NFE_NUMERO"));
        for (int r = 0; r < grade->model()->rowCount(); ++r)
            out << grade->model()->index(r, c).data(Qt::EditRole).toString();
        return out;
    }
    // Takes the newest request, so it belongs after concluir; before that it could still be the
    // one from the previous search.
    QString ultimoSql() const { return sqlRecebido(servidor->requests().last()); }

    // Null until iniciar has run.
    std::unique_ptr<AppServerProcess> servidor;
    DialogosRoteirizados dialogos;
    // This date is where the limits 01.12.2023 and 15.03.2024 in the expected statements come
    // from.
    QDateTime relogio{QDate(2024, 3, 15), QTime(14, 0, 0)};
};

TEST_F(GerenciarDFe, OpeningSetsTheDefaultRangeAndFiltersAndReadsNothing) {
    iniciar();
    // The start is the first day of the month three months back: 31 January 2024 gives 1 October
    // 2023, and 29 February gives 1 November. Companies 61 and 63 start on 1 January 2023 whatever
    // the current date.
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
        // Has to be set before the window opens, since that is when the date fields get their
        // defaults.
        relogio = QDateTime(c.hoje, QTime(10, 0));
        // The server is shared by the rows of the table, so requests are counted from here and not
        // from zero.
        const qsizetype antes = servidor->requests().size();
        auto janela = abrir(c.empresa);
        EXPECT_EQ(janela->windowTitle(), QStringLiteral("Gerenciar DF-e"));
        EXPECT_EQ(filho<QDateEdit>(*janela, "edtDe")->date(), c.de);
        EXPECT_EQ(filho<QDateEdit>(*janela, "edtAte")->date(), c.hoje);
        EXPECT_EQ(filho<QDateEdit>(*janela, "edtDeCTe")->date(), c.de);
        EXPECT_EQ(filho<QDateEdit>(*janela, "edtAteCTe")->date(), c.hoje);
        // Index 6 means not yet manifested or ciência, index 1 authorised and index 3 order by
        // emission date, as the statements in the filter tests show.
        EXPECT_EQ(filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->currentIndex(), 6);
        EXPECT_EQ(filho<QComboBox>(*janela, "edtSituacaoNFe")->currentIndex(), 1);
        EXPECT_EQ(filho<QComboBox>(*janela, "edtOrdenaNFe")->currentIndex(), 3);
        EXPECT_EQ(filho<QComboBox>(*janela, "edtOrdernarCTe")->currentIndex(), 3);
        EXPECT_TRUE(filho<QFrame>(*janela, "recFiltroMaisCTe")->isHidden());
        EXPECT_TRUE(janela->naListaNFe());
        // The list stays empty until a search is made; opening does not fetch notes.
        EXPECT_EQ(janela->modeloNFe()->rowCount(), 0);
        EXPECT_EQ(filho<QLabel>(*janela, "lblEmpresaAtiva")->text(),
                  QStringLiteral("ALFA COMERCIO LTDA\n11.222.333/0001-81 - CURITIBA - PR"));
        // Only the company's configuration was read.
        ASSERT_EQ(servidor->requests().size(), antes + 1);
        EXPECT_TRUE(ultimoSql().contains(QStringLiteral("FROM dbo.CONFIGURACAO C")));
        // Among the companies tried, the configuration in the seed turns cost centres on for
        // company 1 alone.
        EXPECT_EQ(janela->usaCentroCusto(), c.empresa == QLatin1String("1"));
    }
}

TEST_F(GerenciarDFe, InstallationSettingNamesTheCompaniesStartingIn2023) {
    iniciar();
    AmbienteGerenciar a = ambiente();
    // A given list replaces the built-in one and does not add to it: company 2 now starts in
    // January 2023, and 61 falls back to the three-month rule.
    a.empresasDesde2023 = {QStringLiteral("2")};
    for (const auto& [empresa, de] : {std::pair{QStringLiteral("2"), QDate(2023, 1, 1)},
                                      std::pair{QStringLiteral("61"), QDate(2023, 12, 1)}}) {
        // The dates are already in place after preparar, so this window need not be shown.
        TfrmGerenciarDFe janela(a);
        janela.preparar(dados(empresa));
        EXPECT_EQ(filho<QDateEdit>(janela, "edtDe")->date(), de) << empresa.toStdString();
    }
}

// Each combination of filters: the statement the server received, the controls it turned, the rows.
TEST_F(GerenciarDFe, NFeFiltersBuildThePartsStatementAndListTheMatchingNotes) {
    iniciar();
    // The first fields are the settings made before the search; those ending in Depois are what
    // the controls must show after it. The defaults for manifestation, situation and order equal
    // the state in which the window opens.
    struct Caso {
        const char* nome;
        // Column searched: 0 number, 1 access key, 2 name of the emitter. The first two drop the
        // range of the date kind, while the emitter search keeps it.
        int campo = 0;
        QString texto;
        // Date kind: 0 emission, 1 confirmation, 2 ciência, 3 download. Kinds 1 and 2 look at the
        // date of the event and not of the note, which is how 1011 is listed although its emission
        // date lies outside the range.
        int tipoData = 0;
        // Manifestation: 0 no filter, 1 S, 2 C, 3 D, 4 N, 5 F, 6 S or C.
        int manifesto = 6;
        // Situation: 0 no filter, 1 authorised, 2 cancelled, 3 denied.
        int situacao = 1;
        // Use: 0 no filter, 1 pending, 2 complete.
        int utilizacao = 0;
        // Order: 0 number, 1 access key, 2 emitter, 3 emission date.
        int ordem = 3;
        QString resto; // after the head
        // Choosing Confirmadas moves the date kind to 1, because that filter brings in the range
        // on the confirmation event. The statement of that search still holds the emission range
        // as well.
        int tipoDataDepois = -1;
        // Without a search text, date kind 1 forces index 5 and kind 2 forces index 2, overriding
        // what was chosen. The key search with kind 1 leaves the choice at 0, since the date is
        // then not used.
        int manifestoDepois = -1;
        QStringList linhas;
    };
    // The parts follow a fixed order: date range or text search, manifestation, situation, use,
    // then ORDER BY. The emitter search places its text after the range.
    const QList<Caso> casos{
        {"defaults",
         0,
         {},
         0,
         6,
         1,
         0,
         3,
         emissao + semOuCiencia + autorizada + porEmissao,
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
         emissao + porEmissao,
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
         download + QStringLiteral(" ORDER BY NFE_NUMERO"),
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
         QStringLiteral(" AND ") + evento(184, true) + QStringLiteral(" AND  N.NFE_SIT_MANIFESTO = 'F'") +
             autorizada + porEmissao,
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
         QStringLiteral(" AND ") + evento(185, true) + QStringLiteral(" AND  N.NFE_SIT_MANIFESTO = 'C'") +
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
         emissao + QStringLiteral(" AND  N.NFE_SIT_MANIFESTO = 'F' AND ") + evento(184, false) + autorizada +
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
         QStringLiteral(" AND NFE_NUMERO LIKE '%1001%' ") + porEmissao,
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
         QStringLiteral(" AND NFE_CHAVE LIKE '%0000001081%' ") + porEmissao,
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
         QStringLiteral(" AND NFE_NUMERO LIKE '%10%' ") +
             QStringLiteral(" AND  N.NFE_SIT_MANIFESTO = 'F' AND ") + evento(184, false) +
             QStringLiteral(" ORDER BY NFE_NUMERO"),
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
         emissao + QStringLiteral(" AND NFE_RAZAO_EMIT LIKE '%ltda%' ") + autorizada +
             QStringLiteral(" ORDER BY NFE_RAZAO_EMIT"),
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
         emissao + QStringLiteral(" AND  N.NFE_SIT_MANIFESTO = 'S'") + porEmissao,
         0,
         1,
         {"1002", "1009", "100", "1007"}},
        {"Desconhecimento",
         0,
         {},
         0,
         3,
         0,
         0,
         3,
         emissao + QStringLiteral(" AND  N.NFE_SIT_MANIFESTO = 'D'") + porEmissao,
         0,
         3,
         {"1004"}},
        {"Operação não Realizada",
         0,
         {},
         0,
         4,
         0,
         0,
         1,
         emissao + QStringLiteral(" AND  N.NFE_SIT_MANIFESTO = 'N' ORDER BY NFE_CHAVE"),
         0,
         4,
         {"1005"}},
        {"cancelled",
         0,
         {},
         0,
         0,
         2,
         0,
         3,
         emissao + QStringLiteral(" AND  N.NFE_SITUACAO = 'C'") + porEmissao,
         0,
         0,
         {"1009"}},
        {"denied",
         0,
         {},
         0,
         0,
         3,
         0,
         3,
         emissao + QStringLiteral(" AND  N.NFE_SITUACAO = 'D'") + porEmissao,
         0,
         0,
         {"1010"}},
        {"use pending", 0, {}, 0, 0, 0, 1, 3, emissao + usoPendente + porEmissao, 0, 0, {"1002"}},
        {"use complete",
         0,
         {},
         0,
         0,
         1,
         2,
         0,
         emissao + autorizada + usoConcluido + QStringLiteral(" ORDER BY NFE_NUMERO"),
         0,
         0,
         {"100", "1003", "1004", "1005", "1006", "1007"}},
    };
    // One window serves the whole table, and a search may move controls, so the loop sets every
    // filter again for each row.
    auto janela = abrir();
    auto* grade = janela->gradeNFe();
    // Watches the model through all the searches that follow and aborts the program at the first
    // inconsistent change of rows.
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
        // The statement is the builder's, before any worker ran.
        EXPECT_EQ(FiltroGerenciar::sqlNFe(janela->filtroNFe()).sql, cabecaNFe + c.resto);
        filho<QPushButton>(*janela, "btnPesquisaNFe")->click();
        concluir(janela.get());
        EXPECT_EQ(ultimoSql(), cabecaNFe + c.resto);
        // Read only after the search, because the search is what moves these two controls.
        EXPECT_EQ(filho<QComboBox>(*janela, "edtDataNFe")->currentIndex(), c.tipoDataDepois);
        EXPECT_EQ(filho<QComboBox>(*janela, "edtSituacaoManifestoNfe")->currentIndex(), c.manifestoDepois);
        EXPECT_EQ(numeros(grade, janela->modeloNFe()), c.linhas);
        // An empty toast shows that the search raised no notice along the way.
        EXPECT_TRUE(janela->ultimoToast().texto.isEmpty()) << janela->ultimoToast().texto.toStdString();
        EXPECT_FALSE(grade->isHidden());
    }
}

TEST_F(GerenciarDFe, CTeFiltersBuildThePartsStatementAndListTheMatchingNotes) {
    iniciar();
    // Situation and manifestation count only while the extra filter panel is open. The defaults
    // row sets them to 2 and 1 with the panel closed, and its statement contains neither.
    struct Caso {
        const char* nome;
        int campo = 0;
        QString texto;
        // Adds the condition on NFE_TOMADOR_CTE.
        bool tomados = false;
        // Opens the panel before the search and closes it again afterwards.
        bool painel = false;
        int situacao = 0;
        // This list differs from the NF-e one: 1 is S, 2 is A (desacordo) and 3 is M (confirmed).
        int manifesto = 0;
        int ordem = 3;
        QString resto;
        QStringList linhas;
    };
    const QString faixa =
        QStringLiteral(" AND NFE_DATA_EMISSAO BETWEEN '01.12.2023 00:00:00' AND '15.03.2024 23:59:59'");
    // Here the emission range is present in each statement, even for number and key searches,
    // which drop it on the NF-e side. A text search is also followed by one blank before ORDER BY
    // and not two, and the comparison is exact.
    const QList<Caso> casos{
        {"defaults", 0, {}, false, false, 2, 1, 3, faixa + porEmissao, {"501", "505", "507", "502", "503"}},
        {"only taken",
         0,
         {},
         true,
         false,
         0,
         0,
         0,
         faixa + QStringLiteral(" AND NFE_TOMADOR_CTE = 'S' ORDER BY NFE_NUMERO"),
         {"501", "503"}},
        {"number search keeps the range",
         0,
         QStringLiteral("50"),
         false,
         false,
         0,
         0,
         0,
         faixa + QStringLiteral(" AND NFE_NUMERO LIKE '%50%' ORDER BY NFE_NUMERO"),
         {"501", "502", "503", "505", "507"}},
        {"emitter search",
         2,
         QStringLiteral("transp"),
         false,
         false,
         0,
         0,
         2,
         faixa + QStringLiteral(" AND NFE_RAZAO_EMIT LIKE '%transp%' ORDER BY NFE_RAZAO_EMIT"),
         {"502", "503", "501", "507"}},
        {"key search",
         1,
         QStringLiteral("0000003021"),
         false,
         false,
         0,
         0,
         1,
         faixa + QStringLiteral(" AND NFE_CHAVE LIKE '%0000003021%' ORDER BY NFE_CHAVE"),
         {"502"}},
        {"panel: cancelled",
         0,
         {},
         false,
         true,
         2,
         0,
         3,
         faixa + QStringLiteral(" AND  N.NFE_SITUACAO = 'C'") + porEmissao,
         {"503"}},
        {"panel: denied, no manifestation",
         0,
         {},
         false,
         true,
         3,
         1,
         3,
         faixa + QStringLiteral(" AND  N.NFE_SITUACAO = 'D' AND  N.NFE_SIT_MANIFESTO = 'S'") + porEmissao,
         {"505"}},
        {"panel: authorised, desacordo",
         0,
         {},
         false,
         true,
         1,
         2,
         3,
         faixa + QStringLiteral(" AND  N.NFE_SITUACAO = 'A' AND  N.NFE_SIT_MANIFESTO = 'A'") + porEmissao,
         {"502"}},
        {"panel: confirmed",
         0,
         {},
         false,
         true,
         0,
         3,
         3,
         faixa + QStringLiteral(" AND  N.NFE_SIT_MANIFESTO = 'M'") + porEmissao,
         {"503"}},
    };
    auto janela = abrir();
    filho<QPushButton>(*janela, "btnCTe")->click();
    // Stops here if the switch failed, since the rest would work on a list that is not in view.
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
        if (c.painel) {
            // The two filters were set while the panel was still hidden, and opening it keeps
            // their values. The button is then disabled for as long as the panel is open.
            filho<QPushButton>(*janela, "btnFiltroCT")->click();
            EXPECT_FALSE(filho<QPushButton>(*janela, "btnFiltroCT")->isEnabled());
        }
        filho<QPushButton>(*janela, "btnPesquisaCTe")->click();
        concluir(janela.get());
        EXPECT_EQ(ultimoSql(), cabecaCTe + c.resto);
        EXPECT_EQ(numeros(grade, janela->modeloCTe()), c.linhas);
        if (c.painel) {
            // Closing the panel reads again, without its filters.
            filho<QPushButton>(*janela, "btnFiltroMaisCT")->click();
            // Closing the panel starts a search of its own, so the test has to wait a second time
            // before reading the last statement.
            concluir(janela.get());
            // The next row with a panel depends on this, because clicking a disabled button does
            // nothing.
            EXPECT_TRUE(filho<QPushButton>(*janela, "btnFiltroCT")->isEnabled());
            EXPECT_TRUE(filho<QFrame>(*janela, "recFiltroMaisCTe")->isHidden());
            // Keeps only the ordering of the row's expected text. Splitting at ORDER BY drops the
            // separator and leaves the column name, so the words are put back in front, and the
            // panel's conditions are gone.
            EXPECT_EQ(ultimoSql(), cabecaCTe + faixa +
                                       QString(c.resto)
                                           .section(QStringLiteral(" ORDER BY"), 1)
                                           .prepend(QStringLiteral(" ORDER BY")));
        }
    }
}

} // namespace
