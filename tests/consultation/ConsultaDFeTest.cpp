#include "ConsultaFixture.h"

#include "CertificateFactory.h"
#include "ComponenteFiscalDeTeste.h"
#include "EsperarAte.h"
#include "IniFile.h"
#include "Rest.Entity.Tarvelin.h"
#include "SefazProcess.h"
#include "TFDMemTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QThread>

namespace {

// The closing block is compared with endsWith, so its line breaks count and no line may be logged
// after it. It also separates a finished run from an interrupted one, whose log must not end this
// way.
const QString kFim =
    QStringLiteral("\r\n\r\n\r\nPROCESSO CONCLUIDO...\r\n\r\n************* END-PROC ************\r\n");

// Company 1: production, store serial; company 2: no configuration row.
QList<EmpresaDaConsulta> empresasDaConsulta() {
    EmpresaDaConsulta producao;
    producao.id = 1;
    // P is what makes the normal run log PRODUÇÃO for both the NF-e and the CT-e environment.
    producao.ambiente = QStringLiteral("P");
    producao.serie = QStringLiteral("0A1B2C");
    EmpresaDaConsulta semConfiguracao;
    semConfiguracao.id = 2;
    // Leaves the set-up of company 2 without data, which the last case of the stop-point table
    // needs to see the NF-e and CT-e passes skipped.
    semConfiguracao.comConfiguracao = false;
    return {producao, semConfiguracao};
}

// The last consultation as the server holds it: (company, user), or nothing.
std::optional<std::pair<int, int>> registroDaConsulta(const AppServerProcess& servidor, int empresa) {
    TFDMemTable t;
    TRestEntityTarvelin e(servidor.config(), QString(), QString());
    e.ler(t, QStringLiteral("SELECT * FROM EMPRESA_CONSULTA_SEFAZ WHERE CONS_FK_EMPRESA = %1").arg(empresa));
    // An absent row gives nullopt instead of a pair of zeros, so callers can tell "nothing
    // recorded" from "recorded with another user" in one comparison.
    if (t.IsEmpty())
        return std::nullopt;
    // The cursor is placed on the first row before FieldByName reads it; the empty check has to
    // come earlier, as there would be no row to read.
    t.First();
    return std::make_pair(t.FieldByName(QStringLiteral("CONS_FK_EMPRESA"))->AsInteger(),
                          t.FieldByName(QStringLiteral("CONS_FK_KV_USUARIO"))->AsInteger());
}

// The statics live from SetUpTestSuite to TearDownTestSuite, so one server process serves the
// tests of this fixture in turn and keeps its rows between them. What belongs to one test goes
// into its own TempDir and ConsultaDeTeste.
class ConsultaDFeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        // NSUs seen by company 1: two within the last 480 hours of the test clock, one before.
        const QString nsus = QStringLiteral(
            "INSERT INTO CONFIGURACAO_NSU (CONFIG_NSU_ID, CONFIG_NSU_FK_EMP, CONFIG_NSU_NUMERO, "
            "CONFIG_NSU_CHAVE, "
            "CONFIG_NSU_DATA_CONSULTA, CONFIG_NSU_RETORNO) VALUES "
            "(1, 1, 500, '', '2023-08-10 12:00:00', '1'), (2, 1, 300, '', '2023-08-01 08:00:00', '1'), "
            "(3, 1, 100, '', '2023-07-01 08:00:00', '1'), (4, 2, 50, '', '2023-08-10 08:00:00', '1');\n");
        // release() hands the process to a raw static pointer, so from here on TearDownTestSuite
        // is its owner. The folder must exist first, because servidorCom writes the seed file into
        // it.
        servidor = servidorCom(*dir, empresasDaConsulta(), {}, nsus).release();
    }
    static void TearDownTestSuite() {
        // Reverse order of creation: the server was started from a seed file inside dir, so the
        // folder goes last.
        delete servidor;
        delete dir;
    }
    static inline TempDir* dir = nullptr;
    static inline AppServerProcess* servidor = nullptr;
};

TEST_F(ConsultaDFeTest, StopPointsPassFailuresAndClosingLines) {
    // Asks for the stop from inside a pass, which then returns normally; the run can act on the
    // request only afterwards, at its next check.
    const auto interromper = [](TConsultaDFe& c) { c.interromper(); };
    // The run has to catch this, log its text in capitals and go on with the next pass, so an
    // exception must not reach the test.
    const auto falhar = [](TConsultaDFe&) { throw Exception(QStringLiteral("Falha de comunicação")); };
    // One row of the table: the company, what each pass does and the expected outcome. An empty
    // Passo leaves the pass to record its name and nothing else. concluida is both the value
    // announced at the end and whether the log closes with kFim.
    struct Caso {
        const char* nome;
        int empresa;
        PassesDeTeste::Passo chaves, nfe, cte, pendentes;
        QStringList chamadas;
        bool concluida;
        QStringList presentes;
        QStringList ausentes;
    };
    // The list of calls shows where a stop takes effect. A stop in nfe gives chaves, nfe and no
    // cte, with concluida false. A stop in pendentes, the last pass, finds nothing left to skip,
    // so the closing lines are written and concluida is true. The three throwing cases still call
    // all four passes; a throw in chaves or nfe is logged under the SEFAZ line, one in pendentes
    // as a line of its own.
    const QList<Caso> casos = {
        {"normal run",
         1,
         {},
         {},
         {},
         {},
         {"chaves", "nfe", "cte", "pendentes"},
         true,
         {"AMBIENTE NF-E CONFIGURADO: PRODUÇÃO", "AMBIENTE CT-E CONFIGURADO: PRODUÇÃO",
          "INICIANDO CONSULTA NOTA FISCAL SERVIÇO."},
         {"PROCESSO-INTERROMPIDO"}},
        {"stop during the first step",
         1,
         interromper,
         {},
         {},
         {},
         {"chaves"},
         false,
         {"PROCESSO-INTERROMPIDO..."},
         {"INICIANDO CONSULTA NF-E.", "END-PROC"}},
        {"stop during the NF-e pass",
         1,
         {},
         interromper,
         {},
         {},
         {"chaves", "nfe"},
         false,
         {"PROCESSO INTERROMPIDO PELO USUÁRIO: OPERADOR TESTE"},
         {"INICIANDO CONSULTA CT-E.", "END-PROC"}},
        {"stop during the CT-e pass",
         1,
         {},
         {},
         interromper,
         {},
         {"chaves", "nfe", "cte"},
         false,
         {"PROCESSO INTERROMPIDO PELO USUÁRIO: OPERADOR TESTE"},
         {"INICIANDO CONSULTA NOTA FISCAL SERVIÇO.", "END-PROC"}},
        {"stop during the pending pass",
         1,
         {},
         {},
         {},
         interromper,
         {"chaves", "nfe", "cte", "pendentes"},
         true,
         {"PROCESSO-INTERROMPIDO..."},
         {}},
        {"the NF-e pass throws",
         1,
         {},
         falhar,
         {},
         {},
         {"chaves", "nfe", "cte", "pendentes"},
         true,
         {"SEFAZ FORA DE OPERAÇÃO. FALHA DE COMUNICAÇÃO"},
         {}},
        {"the key pass throws",
         1,
         falhar,
         {},
         {},
         {},
         {"chaves", "nfe", "cte", "pendentes"},
         true,
         {"SEFAZ FORA DE OPERAÇÃO. FALHA DE COMUNICAÇÃO"},
         {}},
        {"the pending pass throws",
         1,
         {},
         {},
         {},
         falhar,
         {"chaves", "nfe", "cte", "pendentes"},
         true,
         {"\r\nFALHA DE COMUNICAÇÃO\r\n"},
         {}},
        {"a failed set-up keeps the NF-e and CT-e passes from running",
         2,
         {},
         {},
         {},
         {},
         {"chaves", "pendentes"},
         true,
         {"ERRO. NÃO FOI POSSÍVEL OBTER DADOS DA CONFIGURAÇÃO DA EMPRESA.", "CONSULTA NF-E NÃO EXECUTADA",
          "CONSULTA CT-E NÃO EXECUTADA"},
         {"AMBIENTE NF-E CONFIGURADO"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TempDir dados;
        // A new consultation for each case, so log, flags and recorded calls start empty; only the
        // server is carried over.
        ConsultaDeTeste t(*servidor, dados.path());
        t.passes.chaves = caso.chaves;
        t.passes.nfe = caso.nfe;
        t.passes.cte = caso.cte;
        t.passes.pendentes = caso.pendentes;
        // Has to precede executar: the run works with the login taken here.
        t.consulta->prepararInicio(loginDe(caso.empresa), false);
        // Called directly and not through iniciar, so the run has ended when this returns and the
        // checks below need no waiting.
        t.consulta->executar();

        EXPECT_EQ(t.passes.chamadas, caso.chamadas);
        // Comparing with a list of one also proves that the end is announced exactly once.
        EXPECT_EQ(t.acompanhamento.fins, QList<bool>{caso.concluida});
        const QString log = t.consulta->LogConsulta();
        // gravarLog writes the line break before its text, so even the first line of a log begins
        // with one.
        EXPECT_TRUE(log.startsWith(QStringLiteral("\r\n"))) << qPrintable(log);
        // Checks both directions: a finished run must have the closing block and an interrupted
        // run must lack it.
        EXPECT_EQ(log.endsWith(kFim), caso.concluida) << qPrintable(log);
        for (const QString& p : caso.presentes)
            EXPECT_TRUE(log.contains(p)) << qPrintable(p) << "\n" << qPrintable(log);
        for (const QString& a : caso.ausentes)
            EXPECT_FALSE(log.contains(a)) << qPrintable(a);
        // The flags are given back at every end; a stop request stays until the next start.
        EXPECT_FALSE(t.consulta->consultaEmAndamento());
        EXPECT_FALSE(t.consultaNotas);
        // The stop during the pending pass is the case to watch: the request was made, but the run
        // finished, so the request is expected to be gone. In the other stop cases it is still
        // set.
        EXPECT_EQ(t.consulta->interrupcaoPedida(), !caso.concluida);
    }
}

TEST_F(ConsultaDFeTest, AChangeOfUserDuringARunChangesNothingInTheRun) {
    TempDir dados;
    ConsultaDeTeste t(*servidor, dados.path());
    TDadosBasico principal = loginDe(1);
    // Differs from the 5 that loginDe gives, so the check inside the pass proves that the value
    // came from this login.
    principal.UsuarioLogadoID = QStringLiteral("6");
    // Starts false, so the expectation after the run also fails if the pass was never called.
    bool vistoNoPasse = false;
    // Changing the login from inside the NF-e pass puts the change exactly between the start and
    // the CT-e pass, with no second thread and no timing involved. The captures are references, so
    // principal is the very object that was given to prepararInicio.
    t.passes.nfe = [&](TConsultaDFe& c) {
        // The main window changes user and company while the worker runs.
        principal.limparEmpresa();
        principal.UsuarioLogadoID = QStringLiteral("99");
        principal.UsuarioLogadoNome = QStringLiteral("Outro");
        vistoNoPasse = c.DadosBasicosConsulta().EmpresaAtivaID == QLatin1String("1") &&
                       c.DadosBasicosConsulta().UsuarioLogadoID == QLatin1String("6");
    };
    // The stop makes the run log the user's name after the change. OPERADOR TESTE in that line
    // shows that the name, too, was fixed at the start.
    t.passes.cte = [](TConsultaDFe& c) { c.interromper(); };
    t.consulta->prepararInicio(principal, false);
    t.consulta->executar();
    EXPECT_TRUE(vistoNoPasse);
    EXPECT_TRUE(t.consulta->LogConsulta().contains(QStringLiteral("AMBIENTE CT-E CONFIGURADO: PRODUÇÃO")));
    EXPECT_TRUE(t.consulta->LogConsulta().contains(QStringLiteral("PELO USUÁRIO: OPERADOR TESTE")));
    EXPECT_EQ(t.consulta->empresaConsultaID(), QStringLiteral("1"));
}

TEST_F(ConsultaDFeTest, OpeningForAnotherCompanyWhileARunGoesOnKeepsTheRun) {
    TempDir dados;
    ConsultaDeTeste t(*servidor, dados.path());
    using A = TConsultaDFe::Abertura;
    // With no run under way, opening for another company adopts it and empties the log, while
    // opening for the same one keeps both. The line written between the two calls is how the test
    // tells them apart.
    EXPECT_EQ(t.consulta->abrirPara(loginDe(1)), A::OutraEmpresa);
    t.consulta->gravarLog(QStringLiteral("linha"));
    EXPECT_EQ(t.consulta->abrirPara(loginDe(1)), A::MesmaEmpresa);
    EXPECT_EQ(t.consulta->LogConsulta(), QStringLiteral("\r\nLINHA"));

    // Both attempts are made from inside a pass, when a run is certainly under way. The opening is
    // refused and leaves company 1 in place; the new start answers false.
    t.passes.nfe = [&](TConsultaDFe& c) {
        EXPECT_EQ(c.abrirPara(loginDe(2)), A::OutraEmpresaRecusada);
        EXPECT_EQ(c.DadosBasicosConsulta().EmpresaAtivaID, QStringLiteral("1"));
        EXPECT_FALSE(c.prepararInicio(loginDe(2), false)); // never a second run
    };
    ASSERT_TRUE(t.consulta->prepararInicio(loginDe(1), false));
    t.consulta->executar();
    // One notice for the two refused attempts together. ASSERT is used because the next check
    // indexes the list.
    ASSERT_EQ(t.perguntas.avisos.size(), 1);
    EXPECT_TRUE(
        t.perguntas.avisos[0].startsWith(QStringLiteral("Há um processo de consulta em andamento.\r")));
    EXPECT_TRUE(t.consulta->LogConsulta().endsWith(kFim));

    // The call refused during the run is accepted once the run has ended, and it clears the
    // finished run's log.
    EXPECT_EQ(t.consulta->abrirPara(loginDe(2)), A::OutraEmpresa);
    EXPECT_TRUE(t.consulta->LogConsulta().isEmpty());
    EXPECT_EQ(t.consulta->empresaConsultaID(), QStringLiteral("2"));
}

TEST_F(ConsultaDFeTest, TheWorkerRunsOnItsOwnAndIsJoinedWhenTheRunEnds) {
    TempDir dados;
    {
        ConsultaDeTeste t(*servidor, dados.path());
        t.consulta->prepararInicio(loginDe(1), false);
        ASSERT_TRUE(t.consulta->iniciar());
        // iniciar can return while the worker is still running, so the end has to be awaited
        // before the log is read.
        ASSERT_TRUE(esperarAte([&] { return t.acompanhamento.fins.size() == 1; }));
        EXPECT_TRUE(t.consulta->LogConsulta().endsWith(kFim));
    }
    // A pass that only ends when asked: the program's end asks, and waits for it.
    std::atomic<bool> terminou{false};
    {
        // The reset further down must happen inside this block: comecou is declared after t and
        // would die before it, while the worker may still use both captured flags.
        ConsultaDeTeste t(*servidor, dados.path());
        std::atomic<bool> comecou{false};
        t.passes.nfe = [&](TConsultaDFe& c) {
            comecou = true;
            // Nothing in this test calls interromper, so the loop can end only through the
            // destruction of the consultation.
            while (!c.interrompida())
                QThread::yieldCurrentThread();
            terminou = true;
        };
        t.consulta->prepararInicio(loginDe(1), false);
        ASSERT_TRUE(t.consulta->iniciar());
        // Makes sure the worker is inside the pass. A reset before that point could stop the run
        // earlier and leave terminou false.
        ASSERT_TRUE(esperarAte([&] { return comecou.load(); }));
        EXPECT_FALSE(t.consulta->iniciar()); // never a second worker
        // Destroying the consultation requests the stop and joins the worker. terminou is read
        // right after, without polling, so a destructor that did not wait would be noticed.
        t.consulta.reset();
        EXPECT_TRUE(terminou);
    }
}

TEST_F(ConsultaDFeTest, LastConsultationAnswers) {
    const QDateTime agora(QDate(2023, 8, 15), QTime(10, 30, 5));
    struct Caso {
        QString resposta;
        QString texto;
    };
    // The present moment stands in for an empty answer, "0", "[{}]", "null" and the sentence "Erro
    // ao consultar". A date and time is shown as it came, and so is the bare word "ERRO", which
    // must not be mixed up with the sentence.
    const QList<Caso> casos = {
        {QString(), QStringLiteral("15/08/2023 10:30:05")},
        {QStringLiteral("0"), QStringLiteral("15/08/2023 10:30:05")},
        {QStringLiteral("[{}]"), QStringLiteral("15/08/2023 10:30:05")},
        {QStringLiteral("null"), QStringLiteral("15/08/2023 10:30:05")},
        {QStringLiteral("Erro ao consultar"), QStringLiteral("15/08/2023 10:30:05")},
        {QStringLiteral("ERRO"), QStringLiteral("ERRO")},
        {QStringLiteral("14/08/2023 09:00:00"), QStringLiteral("14/08/2023 09:00:00")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.resposta.toStdString());
        // The function is static and gets the moment as an argument, so this test touches neither
        // server nor clock.
        EXPECT_EQ(TConsultaDFe::textoUltimaConsulta(c.resposta, agora), c.texto);
    }
}

TEST(ConsultaDFeGravacao, RecordingInsertsThenUpdatesAndReadsBack) {
    TempDir dir;
    // A server of its own, because the row written here would otherwise be seen by the tests that
    // share the suite's server.
    auto servidor = servidorCom(dir, empresasDaConsulta());
    TempDir dados;
    ConsultaDeTeste t(*servidor, dados.path());
    // Takes the login without starting a run, which is all the recording needs: the company for
    // the row and the user stored in it.
    t.consulta->adotar(loginDe(1));
    // No row yet: the server answers "[{}]" and the run shows its own now.
    EXPECT_EQ(t.consulta->lerUltimaConsulta(), QStringLiteral("15/08/2023 10:30:00"));

    EXPECT_TRUE(t.consulta->gravarConsultaSefaz());
    EXPECT_EQ(registroDaConsulta(*servidor, 1), std::make_pair(1, 5));
    EXPECT_EQ(t.consulta->lerUltimaConsulta(), QStringLiteral("15/08/2023 10:30:00"));

    // Another user and a clock moved to the next day change what is recorded, so the second write
    // shows up as an update: the pair for company 1 goes from (1, 5) to (1, 7).
    TDadosBasico outro = loginDe(1);
    outro.UsuarioLogadoID = QStringLiteral("7");
    t.consulta->adotar(outro);
    t.relogio.momento = QDateTime(QDate(2023, 8, 16), QTime(8, 0, 0));
    EXPECT_TRUE(t.consulta->gravarConsultaSefaz());
    EXPECT_EQ(registroDaConsulta(*servidor, 1), std::make_pair(1, 7));
    EXPECT_EQ(t.consulta->lerUltimaConsulta(), QStringLiteral("16/08/2023 08:00:00"));
}

TEST(ConsultaDFeGravacao, ARefusedWriteAnswersFalse) {
    TempDir dir;
    auto servidor =
        servidorCom(dir, empresasDaConsulta(), {QStringLiteral("--fault"), QStringLiteral("refuse-writes")});
    TempDir dados;
    ConsultaDeTeste t(*servidor, dados.path());
    t.consulta->adotar(loginDe(1));
    EXPECT_FALSE(t.consulta->gravarConsultaSefaz());
    // A false answer is not enough; the refused write must also leave no row behind.
    EXPECT_EQ(registroDaConsulta(*servidor, 1), std::nullopt);
}

// Nobody stops for an unrecorded consultation time, so its cause must reach the run's log: a read
// the server fails, an insert or an update it refuses.
TEST(ConsultaDFeGravacao, AFailedRecordingIsLoggedWithItsCause) {
    const struct {
        const char* caso;
        QStringList opcoes;
        bool comRegistro; // the company already has its row, so the write is an update
        const char* causa;
    } casos[] = {
        {"failed read", {QStringLiteral("--fail-get"), QStringLiteral("EMPRESA_CONSULTA_SEFAZ")}, false, ""},
        {"refused insert",
         {QStringLiteral("--fault"), QStringLiteral("refuse-writes")},
         false,
         "NÃO FOI POSSÍVEL GRAVAR EM EMPRESA_CONSULTA_SEFAZ. "},
        {"refused update",
         {QStringLiteral("--fault"), QStringLiteral("refuse-writes")},
         true,
         "NÃO FOI POSSÍVEL GRAVAR EM EMPRESA_CONSULTA_SEFAZ. "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TempDir dir;
        const QString registro = c.comRegistro
                                     ? QStringLiteral("INSERT INTO EMPRESA_CONSULTA_SEFAZ (CONS_FK_EMPRESA, "
                                                      "CONS_DTHR_CONSULTA_SEFAZ, CONS_FK_KV_USUARIO) VALUES "
                                                      "(1, '2023-08-10 12:00:00', 3);\n")
                                     : QString();
        auto servidor = servidorCom(dir, empresasDaConsulta(), c.opcoes, registro);
        TempDir dados;
        ConsultaDeTeste t(*servidor, dados.path());
        t.consulta->adotar(loginDe(1));
        EXPECT_FALSE(t.consulta->gravarConsultaSefaz());
        const QString log = t.consulta->LogConsulta();
        // Begins with the line break, so it matches only at the start of a log line.
        const QString linha = QStringLiteral("\r\nERRO. GRAVANDO A DATA DA CONSULTA SEFAZ. ");
        EXPECT_TRUE(log.contains(linha + QString::fromUtf8(c.causa))) << qPrintable(log);
        // Adds the length of the fixed text to its position to find where it ends. Found at index
        // 0, its 43 characters end at 43, and a log of just 43 characters fails because no cause
        // follows.
        EXPECT_GT(log.size(), log.indexOf(linha) + linha.size()) << "the cause follows";
    }
}

TEST(ConsultaDFeFimDeMes, TheLastDayOfTheMonthTicksTheBoxOnce) {
    struct Caso {
        QDate dia;
        bool marca;
        QString chave;
    };
    // The February rows tell a real calendar from a fixed last day: the 28th closes the month in
    // 2023 but not in the leap year 2024, where the 29th does. chave is the month as it is written
    // in the ini file, so 31 August 2023 gives 08/2023.
    const QList<Caso> casos = {
        {QDate(2023, 8, 31), true, QStringLiteral("08/2023")}, {QDate(2023, 8, 30), false, QString()},
        {QDate(2023, 2, 28), true, QStringLiteral("02/2023")}, {QDate(2024, 2, 28), false, QString()},
        {QDate(2024, 2, 29), true, QStringLiteral("02/2024")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.dia.toString().toStdString());
        TempDir dados;
        // Filled by hand and not through ConsultaDeTeste, as this check needs only a clock and a
        // data folder. The clock is declared before the consultation that keeps its address, so it
        // outlives it.
        TConsultaDFe::Ambiente a;
        RelogioDeTeste relogio;
        relogio.momento = QDateTime(c.dia, QTime(9, 0));
        a.relogio = &relogio;
        a.pastaDados = dados.path();
        TConsultaDFe consulta(std::move(a));
        const QString arquivo = dados.file(QStringLiteral("ultima_data.ini"));
        EXPECT_EQ(consulta.verificarFimDeMes(), c.marca);
        // On a closing day the first call leaves its mark in ultima_data.ini, and the same
        // question on the same day must then answer false. On other days both calls answer false
        // and no file may appear.
        EXPECT_FALSE(consulta.verificarFimDeMes()); // the second showing that day
        if (c.marca)
            EXPECT_EQ(IniFile(arquivo).ReadString(QStringLiteral("GERAL"), c.chave, QString()),
                      QStringLiteral("CONSULTADO"));
        else
            EXPECT_FALSE(QFile::exists(arquivo));
    }
}

TEST_F(ConsultaDFeTest, NsuDialogOffersTheLowestNsuOfThePeriod) {
    TempDir dados;
    ConsultaDeTeste t(*servidor, dados.path());
    // The clock stands at 15 August 2023, and 480 hours are 20 days, so the period opens on 26
    // July. NSUs 500 and 300 fall inside it and 100, of 1 July, does not, which makes 300 the
    // lowest. NSU 50 is lower still but belongs to company 2.
    t.consulta->adotar(loginDe(1));
    struct Caso {
        std::optional<QString> digitado;
        double nsu;
    };
    // Cancel keeps the offer; a text that is no number falls back to the lowest NSU found.
    const QList<Caso> casos = {
        {std::nullopt, 300}, {QStringLiteral("abc"), 300}, {QStringLiteral("1234"), 1234}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.digitado.value_or(QStringLiteral("<cancelado>")).toStdString());
        t.perguntas.resposta = c.digitado;
        EXPECT_EQ(t.consulta->perguntarNSU(), c.nsu);
        EXPECT_EQ(t.perguntas.oferecido, QStringLiteral("300"));
    }
    // Three questions were asked in the loop, and three notices were shown.
    EXPECT_EQ(t.perguntas.avisos.size(), 3);
    // Dates in this line are written year, day, month: 2023-26-07 is 26 July and 2023-15-08 is 15
    // August. Whole days are covered, from midnight of the first to the last second of the last.
    EXPECT_TRUE(t.consulta->LogConsulta().startsWith(QStringLiteral(
        "\r\nINICIANDO CONSULTA POR NSU DENTRO DO PERÍODO: 2023-26-07 00:00:00 ATÉ 2023-15-08 23:59:59")));

    // A company without NSUs in the period is offered 0.
    ConsultaDeTeste outra(*servidor, dados.path());
    // No NSU was seeded for company 3. Typing a text that is no number then falls back to the same
    // 0 that was offered.
    outra.consulta->adotar(loginDe(3));
    outra.perguntas.resposta = QStringLiteral("x");
    EXPECT_EQ(outra.consulta->perguntarNSU(), 0.0);
    EXPECT_EQ(outra.perguntas.oferecido, QStringLiteral("0"));

    // A server that cannot give the period's NSUs: 0 is offered, and the log says why.
    AppServerProcess falho({QStringLiteral("--fault"), QStringLiteral("500")});
    // The question is still asked when the read fails, and cancelling it keeps the 0. The cause,
    // down to the HTTP status, goes to the log.
    ConsultaDeTeste semLeitura(falho, dados.path());
    semLeitura.consulta->adotar(loginDe(1));
    semLeitura.perguntas.resposta = std::nullopt;
    EXPECT_EQ(semLeitura.consulta->perguntarNSU(), 0.0);
    EXPECT_EQ(semLeitura.perguntas.oferecido, QStringLiteral("0"));
    EXPECT_TRUE(semLeitura.consulta->LogConsulta().contains(QStringLiteral(
        "\r\nERRO. NÃO FOI POSSÍVEL LER OS NSU DO PERÍODO. O SERVIDOR DE APLICAÇÃO RESPONDEU COM "
        "ERRO (HTTP 500 INTERNAL SERVER ERROR).")))
        << qPrintable(semLeitura.consulta->LogConsulta());
}

// "Sefaz fora de operação" tells the user that SEFAZ failed. A pass refused by the one-hour lock
// that follows a 656 did not fail: it says so in its own lines, and nothing claims that SEFAZ is
// down. Nor does a pass whose lock the server could not give back: it does not ask SEFAZ, since an
// unread lock may be one in force. An answer the pass cannot read still gets the line.
TEST(ConsultaDFeSefaz, OutOfServiceIsLoggedOnlyWhenSefazFailed) {
    static const CertificateFactory fabrica;
    // Well-formed XML with an ordinary status and a single bad value, the x in maxNSU, so the
    // reading fails at the number and not at the document.
    const QByteArray maxNSUInvalido =
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
        "<nfeDistDFeInteresseResponse xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe\">"
        "<nfeDistDFeInteresseResult><retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"1.01\"><tpAmb>2</tpAmb><verAplic>1</verAplic><cStat>137</cStat><xMotivo>Nenhum documento "
        "localizado</xMotivo><dhResp>2023-08-15T10:30:00-03:00</dhResp><ultNSU>000000000000000</ultNSU>"
        "<maxNSU>x</maxNSU></retDistDFeInt></nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse>"
        "</soap:Body></soap:Envelope>";
    struct Caso {
        const char* nome;
        QStringList opcoesSefaz; // a ledger folder is added when the case has no scripted answer
        QByteArray resposta;     // the distribution's scripted answer
        int rodadas;
        QStringList presentes; // in the last run's log
        bool foraDeOperacao;   // in any run's log
        int pedidos;           // distribution requests of all runs
        QStringList opcoesServidor = {};
    };
    // The request counts carry the meaning. Two runs with one request show that the first run's
    // 656 left a lock and the second never asked. The unreadable lock gives zero requests, and the
    // CT-e line in its log shows that the run still went on to the next pass.
    const QList<Caso> casos = {
        {"a 656, then a second run within the hour",
         {QStringLiteral("--force-656")},
         {},
         2,
         {QStringLiteral("CONSULTA NF-E TRAVADA..."),
          QStringLiteral("REALIZAR UMA NOVA CONSULTA SOMENTE APÓS. ")},
         false,
         1},
        {"an answer whose maximum NSU is not a number",
         {},
         maxNSUInvalido,
         1,
         {QStringLiteral("ERRO. OCORREU UM ERRO NA ROTINA DE CONSULTA NF-E."),
          QStringLiteral("\r\nSEFAZ FORA DE OPERAÇÃO. \r\n")},
         true,
         1},
        {"a lock the server cannot give back",
         {},
         {},
         1,
         {QStringLiteral(
              "\r\nNSU: 0\r\nERRO. NÃO FOI POSSÍVEL LER A TRAVA DA CONSULTA. O SERVIDOR DE APLICAÇÃO "
              "RESPONDEU COM ERRO (HTTP 500 INTERNAL SERVER ERROR).\r\nCONSULTA NF-E NÃO REALIZADA: "
              "REALIZE UMA NOVA CONSULTA MAIS TARDE.\r\n"),
          QStringLiteral("INICIANDO CONSULTA CT-E.")},
         false,
         0,
         {QStringLiteral("--fail-get"), QStringLiteral("CONFIG_FK_EMP,CONFIG_HORA_CONSULTA")}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TempDir dir;
        QStringList opcoes = caso.opcoesSefaz;
        if (caso.resposta.isEmpty()) {
            // The ledger's subfolder bears the CNPJ that loginDe gives by default.
            QDir().mkpath(dir.file(QStringLiteral("ledger/11222333000181")));
            opcoes << QStringLiteral("--ledger") << dir.file(QStringLiteral("ledger"));
        }
        SefazProcess sefaz(fabrica, opcoes);
        if (!caso.resposta.isEmpty())
            sefaz.setResponse(QStringLiteral("NFeDistribuicaoDFe.asmx.xml"), caso.resposta);
        EmpresaDaConsulta empresa;
        empresa.certificadoNoBanco = QStringLiteral("S");
        empresa.pfx = fabrica.company("1234").pfx;
        empresa.senhaPfx = QStringLiteral("1234");
        const auto servidor = servidorCom(dir, {empresa}, caso.opcoesServidor);
        const QString servicos = dir.write(QStringLiteral("servicos.ini"),
                                           tabelaDeServicos({distribuicaoNFe(sefaz.url(QString()))}));
        QStringList logs;
        for (int rodada = 0; rodada < caso.rodadas; ++rodada) {
            // A new consultation for each run over the same data folder and server, so a lock can
            // reach the second run only through what was stored, not through memory.
            ConsultaDeTeste t(*servidor, dir.file(QStringLiteral("dados")), pastaDoBuild(),
                              [&](TConsultaDFe::Ambiente& a) {
                                  a.arquivoCA = sefaz.caFile();
                                  a.arquivoServicos = servicos;
                              });
            // Each run ten minutes after the one before: well within the hour of a lock.
            t.relogio.momento = t.relogio.momento.addSecs(rodada * 10 * 60);
            // The scripted pass calls the consultation's real NF-e routine. The other three passes
            // stay empty, so the requests counted below come from this one.
            t.passes.nfe = [](TConsultaDFe& c) { c.getConsultaNFe(); };
            ASSERT_TRUE(t.consulta->prepararInicio(loginDe(1), false));
            t.consulta->executar();
            logs << t.consulta->LogConsulta();
            EXPECT_TRUE(logs.last().endsWith(kFim)) << qPrintable(logs.last());
        }
        for (const QString& p : caso.presentes)
            EXPECT_TRUE(logs.last().contains(p)) << qPrintable(p) << "\n" << qPrintable(logs.last());
        for (const QString& log : logs)
            EXPECT_EQ(log.contains(QStringLiteral("SEFAZ FORA DE OPERAÇÃO")), caso.foraDeOperacao)
                << qPrintable(log);
        int distribuicao = 0;
        for (const QJsonObject& r : sefaz.requests())
            if (r[QStringLiteral("path")].toString().contains(QStringLiteral("/NFeDistribuicaoDFe")))
                ++distribuicao;
        EXPECT_EQ(distribuicao, caso.pedidos);
    }
}

} // namespace
