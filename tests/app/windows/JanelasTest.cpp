/*
 * Drives the login and main windows against a demo server process and checks what the user sees:
 * dialogs, titles, enabled tiles, log lines. A test usually logs in through a real login window,
 * hands the resulting session data to a main window with aposLogin, and waits until ativando() is
 * false before checking, since company activation finishes in the background. Dialog answers are
 * scripted and each message is recorded, so tests compare counts before and after an action. The
 * suite shares one server; tests that change it, stop it or need it to fail start their own.
 */
#include "AbridorDeTeste.h"
#include "AppServerProcess.h"
#include "DialogosRoteirizados.h"
#include "EmpresasUsuario.h"
#include "EsperarAte.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "QtPrinters.h"
#include "RegistroMemoria.h"
#include "Rest.Entity.Tarvelin.h"
#include "ServidorQueSegura.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uLogin.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace {

// The demonstration data: a client user linked to one company under a full profile, and staff.
const QString cliente = QStringLiteral("usuario@alfa.demo");
const QString suporte = QStringLiteral("suporte@tarvelin.demo");
// Both demo accounts use this password, which is why dadosDe takes only an e-mail.
const QString senha = QStringLiteral("demo123");

// Google Test builds a new fixture for each test, so the folder, the dialog record, the log and
// the launcher start fresh every time. Only the server process is carried from one test to the
// next.
class Janelas : public ::testing::Test {
protected:
    static void SetUpTestSuite() { servidor = new AppServerProcess({QStringLiteral("--demo")}); }
    static void TearDownTestSuite() {
        // Background tasks may still be talking to the server, so they are waited for before its
        // process is deleted.
        aguardarTarefas();
        delete servidor;
    }
    // Runs before the fixture's members are destroyed, so a task still running does not outlive
    // the folder, dialogs or log it may be using.
    void TearDown() override { aguardarTarefas(); }

    // Both window environments take their key through here, from the same file in the test's
    // folder, so what one window stores the other can read with the same key.
    QString chave() const {
        return InstallationSettings(pasta.file(QStringLiteral("instalacao.ini"))).cipherKey();
    }

    // Filled by position, so the order must follow the fields of Ambiente. The window gets a
    // pointer to the fixture's dialogs, which live longer than any window a test creates in its
    // body.
    TfrmLogin::Ambiente ambienteLogin() {
        return {&dialogos, pasta.path(), QStringLiteral("estacao1"), chave(), servidor->config()};
    }
    // The main window's surroundings; its server is the suite's unless the test names another.
    TfrmPrincipal::Ambiente ambientePrincipal(std::optional<TRestServerConfig> outroServidor = {}) {
        // The installation folder and the programs' folder are both the test's temporary folder.
        // That is why the tests below expect the manual and the support program to be looked for
        // under it.
        TfrmPrincipal::Ambiente a;
        a.dialogos = &dialogos;
        a.lancador = &lancador;
        a.pastaInstalacao = pasta.path();
        a.chaveCifra = chave();
        // A fixed clock, 17 December 2026 at 09:00, keeps results from depending on the day the
        // tests run.
        a.agora = [] { return QDateTime(QDate(2026, 12, 17), QTime(9, 0)); };
        // The suite's server configuration is given the fixture's log; a server passed in by the
        // test is used exactly as the test configured it.
        a.servidor = outroServidor ? *outroServidor : servidor->config(registro);
        a.pastaPrograma = pasta.path();
        return a;
    }

    // Types into the login window and clicks LOGIN; true when the window closed accepted.
    bool logar(TfrmLogin& janela, const QString& email, const QString& senhaDigitada, bool lembrar = false) {
        janela.show();
        janela.findChild<QLineEdit*>(QStringLiteral("edtEmail"))->setText(email);
        janela.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(senhaDigitada);
        janela.findChild<QCheckBox*>(QStringLiteral("cbkLembrarusuario"))->setChecked(lembrar);
        // The dialog record keeps growing through a test, so a refusal is recognised by the count
        // rising above this value and not by the record being non-empty.
        const qsizetype antes = dialogos.chamadas().size();
        janela.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
        // A login ends in one of two ways, the window accepted or a new message shown, and the
        // wait stops at whichever comes first. Waiting for acceptance alone would run a refused
        // login to the time limit.
        EXPECT_TRUE(esperarAte(
            [&] { return janela.result() == QDialog::Accepted || dialogos.chamadas().size() > antes; }));
        return janela.result() == QDialog::Accepted;
    }

    // Logs in through a real window and takes the session data out of it before the window is
    // destroyed. The login goes to the suite's server even when the test's main window will use
    // another one, so the data can be obtained while that other server fails or holds its
    // connections.
    std::unique_ptr<TDadosBasico> dadosDe(const QString& email) {
        TfrmLogin login(ambienteLogin());
        EXPECT_TRUE(logar(login, email, senha));
        return login.tomarDadosLogados();
    }

    // Created and deleted by the suite's set-up and tear-down. Tests borrow it and must not delete
    // it.
    static inline AppServerProcess* servidor = nullptr;
    TempDir pasta;
    DialogosRoteirizados dialogos;
    // The main window's log and the launcher's, as the program has them.
    std::shared_ptr<RegistroMemoria> registro = std::make_shared<RegistroMemoria>();
    // Shared with the main window's log through the constructor below, so a test finds the lines
    // of both in one place and in order.
    LancadorSistema lancador;

    Janelas() { lancador.definirRegistro(registro); }
};

// Goes through the refused logins first, then an accepted one that asks to be remembered, and last
// two new windows that show what was stored. The order matters: the last part reads what the
// accepted login left in the test's folder.
TEST_F(Janelas, LoginOutcomesAndTheRememberedUser) {
    struct Caso {
        QString email, senha;
        TipoMensagem tipo;
        QString mensagem;
    };
    // A password of three spaces counts as not filled in. A wrong password and an unknown user get
    // the same message, so the answer does not tell which of the two was wrong.
    const Caso casos[] = {
        {QString(), senha, TipoMensagem::Erro, QStringLiteral("Informe um e-mail antes de continuar.")},
        {cliente, QStringLiteral("   "), TipoMensagem::Erro, QStringLiteral("Informe a sua senha!")},
        {cliente, QStringLiteral("errada"), TipoMensagem::Aviso, QStringLiteral("E-mail ou senha inválido!")},
        {QStringLiteral("ninguem@alfa.demo"), senha, TipoMensagem::Aviso,
         QStringLiteral("E-mail ou senha inválido!")},
    };
    // Each case has a window of its own, so nothing typed in one attempt reaches the next.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.mensagem.toStdString());
        TfrmLogin login(ambienteLogin());
        EXPECT_FALSE(logar(login, caso.email, caso.senha));
        // Stops the test here if nothing was shown, because last() must not be called on an empty
        // list.
        ASSERT_FALSE(dialogos.chamadas().isEmpty());
        EXPECT_EQ(dialogos.chamadas().last().tipoMensagem, caso.tipo);
        EXPECT_EQ(dialogos.chamadas().last().texto, caso.mensagem);
        EXPECT_TRUE(login.findChild<QPushButton*>(QStringLiteral("btnLogin"))->isEnabled())
            << "ready for another try";
    }

    TfrmLogin login(ambienteLogin());
    login.show();
    const QString imagem = pasta.file(QStringLiteral("tarvelin-login.png"));
    // The picture is for a person to look at; no check depends on it.
    login.grab().save(imagem);
    std::printf("login window: %s\n", qPrintable(imagem));
    ASSERT_TRUE(logar(login, QStringLiteral("  USUARIO@Alfa.demo "), senha, true));
    const auto dados = login.tomarDadosLogados();
    // Must hold before the next line reads through the pointer.
    ASSERT_TRUE(dados);
    EXPECT_EQ(dados->UsuarioLogadoNome, QStringLiteral("Usuário Alfa"));

    // The next start on this computer brings the e-mail back; another computer does not see it.
    TfrmLogin depois(ambienteLogin());
    depois.show();
    EXPECT_EQ(depois.findChild<QLineEdit*>(QStringLiteral("edtEmail"))->text(),
              QStringLiteral("USUARIO@Alfa.demo"));
    EXPECT_TRUE(depois.findChild<QCheckBox*>(QStringLiteral("cbkLembrarusuario"))->isChecked());
    // Same folder, same key and same server; only the computer name differs. An empty e-mail here
    // therefore shows that the remembered user is kept per computer.
    auto outro = ambienteLogin();
    outro.computador = QStringLiteral("estacao2");
    TfrmLogin outraEstacao(outro);
    outraEstacao.show();
    EXPECT_TRUE(outraEstacao.findChild<QLineEdit*>(QStringLiteral("edtEmail"))->text().isEmpty());
}

// With a single company in the list there is nothing to choose, so aposLogin alone must end with
// company 1 active, its name in the header, a profile loaded and the tiles enabled.
TEST_F(Janelas, AUserWithOneCompanyHasItActivatedAtOnce) {
    TfrmPrincipal principal(ambientePrincipal());
    principal.resize(1100, 700);
    principal.show();
    principal.aposLogin(dadosDe(cliente));
    // aposLogin returns before the list and the activation are ready. Reading the window's state
    // earlier would race with the background work.
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    EXPECT_EQ(principal.idsEmpresas(), QStringList({QStringLiteral("1")}));
    ASSERT_TRUE(principal.DadosBasicosPrincipal());
    EXPECT_EQ(principal.DadosBasicosPrincipal()->EmpresaAtivaID, QStringLiteral("1"));
    EXPECT_EQ(principal.titulo(), QStringLiteral("Empresa Ativa."));
    EXPECT_TRUE(principal.descricaoEmpresa().startsWith(QStringLiteral("[ 1 ] Comércio Alfa Ltda")));
    ASSERT_TRUE(principal.PerfilUsuarioAtivo());
    for (int i = 0; i < TfrmPrincipal::blocos; ++i)
        EXPECT_TRUE(principal.botao(static_cast<TfrmPrincipal::Bloco>(i))->isEnabled()) << i;
    // The demo company has its configuration, so the consultation's checks pass.
    principal.clicarBloco(TfrmPrincipal::Bloco::ConsultaDFe);
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro).isEmpty())
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();

    const QString imagem = pasta.file(QStringLiteral("tarvelin-principal.png"));
    principal.grab().save(imagem);
    std::printf("main window: %s\n", qPrintable(imagem));
}

// The support account sees both demo companies, so none is activated for it and the tiles stay off
// until it picks one. The test then checks that a running consultation blocks the choice, and that
// the choice works once the consultation ends.
TEST_F(Janelas, StaffChooseTheCompanyFromTheSideList) {
    TfrmPrincipal principal(ambientePrincipal());
    principal.show();
    principal.aposLogin(dadosDe(suporte));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    EXPECT_EQ(principal.idsEmpresas(), QStringList({QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(principal.titulo(), QStringLiteral("Nenhuma Empresa Ativa !"));
    EXPECT_FALSE(principal.botao(TfrmPrincipal::Bloco::ConsultaDFe)->isEnabled());
    // The tile is disabled, yet its action is called directly here and must still refuse with a
    // message. The check for an active company does not rest on the button's state alone.
    principal.clicarBloco(TfrmPrincipal::Bloco::ConsultaDFe);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).last(),
              QStringLiteral("Atenção! Ative uma empresa antes de continuar!"));

    // During a consultation the list does not open and no company is activated.
    principal.SetConsultaNotas(true);
    // Checking this button is how the company list is opened, so the warning must come from the
    // attempt itself, before any company is picked.
    principal.findChild<QToolButton*>(QStringLiteral("btnEmpresas"))->setChecked(true);
    EXPECT_TRUE(
        dialogos.mensagens(TipoMensagem::Aviso)
            .last()
            .startsWith(QStringLiteral(
                "Não é possível trocar a empresa, enquanto há um processo de consulta sendo realizado.")));
    EXPECT_FALSE(principal.ativarEmpresaDaLista(QStringLiteral("2")));
    // Clearing the flag lifts the block. Without it the activation below would be refused like the
    // one above.
    principal.SetConsultaNotas(false);

    // True means only that the activation was started. Whether it succeeded is known after the
    // wait, from the session data.
    ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("2")));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    EXPECT_EQ(principal.DadosBasicosPrincipal()->EmpresaAtivaID, QStringLiteral("2"))
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
    EXPECT_EQ(principal.DadosBasicosPrincipal()->EmpresaAtivaCNPJ, QStringLiteral("45.997.418/0001-53"));
    EXPECT_FALSE(principal.PerfilUsuarioAtivo()) << "staff without a link have no profile";
    // The tiles are enabled although there is no profile, so a missing profile must not be read as
    // a lack of permission for staff.
    for (int i = 0; i < TfrmPrincipal::blocos; ++i)
        EXPECT_TRUE(principal.botao(static_cast<TfrmPrincipal::Bloco>(i))->isEnabled()) << i;
    // An identifier that is not among the listed companies is refused at once, without starting an
    // activation.
    EXPECT_FALSE(principal.ativarEmpresaDaLista(QStringLiteral("99"))) << "not in the list";
}

// The first part clicks the tiles on a window where nobody has logged in; the second logs a client
// user in and tries the e-documents tile again.
TEST_F(Janelas, TilesRefuseWithoutALoginOrACompany) {
    struct Caso {
        TfrmPrincipal::Bloco bloco;
        const char* semLogin;
    };
    using B = TfrmPrincipal::Bloco;
    // The texts are compared exactly, down to the trailing space in the first one. The company
    // tile asks for an active company even when there is no login, where the others answer with
    // the short error.
    const Caso casos[] = {
        {B::ConsultaDFe, "Erro. "},
        {B::GerenciaDFe, "Erro."},
        {B::DFeEmitidos, "Erro."},
        {B::RelacaoItens, "Erro."},
        {B::GerenciarEmpresa, "Ative uma empresa antes de continuar!"},
        {B::GerenciarUsuario, "Erro."},
        {B::ConfiguracaoSistema, "Erro."},
        {B::ControleEstoque, "Erro."},
        {B::Perfil, "Erro."},
        {B::CentroCusto, "Erro."},
    };
    TfrmPrincipal principal(ambientePrincipal());
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.semLogin);
        principal.clicarBloco(caso.bloco);
        EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).last(), QString::fromUtf8(caso.semLogin));
    }
    // The e-documents tile always shows its notice first.
    principal.clicarBloco(B::DigitalizacaoDocumentos);
    EXPECT_TRUE(
        dialogos.mensagens(TipoMensagem::Aviso)
            .last()
            .startsWith(QStringLiteral(
                "A partir do 07/11/2022 o “e-Documentos” passará a ser acessado pelo portal da VESK.")));
    // Without a login the notice is followed by an error, so this one click shows two messages of
    // different kinds.
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).last(), QStringLiteral("Erro."));

    // A client user without a profile is refused by the tiles that ask for one, staff are not.
    principal.aposLogin(dadosDe(cliente));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    principal.ativarEmpresaDaLista(QStringLiteral("1"));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    // Counted after the activation has settled, so errors from the earlier clicks are left out of
    // the comparison.
    const qsizetype antes = dialogos.mensagens(TipoMensagem::Erro).size();
    principal.clicarBloco(B::DigitalizacaoDocumentos);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).size(), antes) << "a client user stops after the notice";
}

// Publishes a version row on a separate server, then logs in and follows the two questions of the
// update offer, accepting the first and declining the second.
TEST_F(Janelas, AnyOtherVersionOnTheServerIsOffered) {
    // A server of its own: the version row would be offered to every later test of the suite.
    AppServerProcess proprio({QStringLiteral("--demo")});
    // An in-memory table with one field and one row, sent through the same REST entity class that
    // serves real tables. The ASSERT on the put keeps the test from going on when there is no
    // version row to offer.
    TFDMemTable versoes;
    versoes.FieldDefs().Add(QStringLiteral("AT_VERSAO"), TFieldType::ftFloat);
    versoes.CreateDataSet();
    versoes.Append();
    versoes.FieldByName(QStringLiteral("AT_VERSAO"))->SetAsFloat(6.49); // older counts too
    versoes.Post();
    ASSERT_TRUE(TRestEntityTarvelin::Sucesso(
        TRestEntityTarvelin(proprio.config(), QStringLiteral("ATUALIZACAO"), QStringLiteral("AT_VERSAO"))
            .put(versoes)));

    TfrmPrincipal principal(ambientePrincipal(proprio.config()));
    // Answers are queued before the login because the questions come up while aposLogin's work is
    // running. They are used in order: yes to updating now, no to continuing.
    dialogos.responder(Resposta::Sim);
    dialogos.responder(Resposta::Nao); // but not everybody has closed the program
    principal.aposLogin(dadosDe(cliente));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    const QStringList perguntas = dialogos.mensagens(TipoMensagem::Confirmacao);
    // The exact count is asserted before indexing. It also shows that the second refusal ended the
    // offer without a third question.
    ASSERT_EQ(perguntas.size(), 2);
    EXPECT_EQ(perguntas[0],
              QStringLiteral(
                  "Uma nova atualização do sistema está disponível!\rDeseja atualizar o sistema agora?"));
    EXPECT_EQ(perguntas[1],
              QStringLiteral("Certifique-se que todos os usuários fecharam o sistema!\rDeseja continuar?"));
    EXPECT_EQ(principal.titulo(), QStringLiteral("Empresa Ativa.")) << "declining leaves the program running";
}

// A missing manual is refused with the place it was looked for, so whoever installs it knows where.
TEST_F(Janelas, HelpWithoutTheManualIsRefusedNamingWhereItWasLookedFor) {
    TfrmPrincipal principal(ambientePrincipal());
    principal.imgAjudaClick();
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).last(),
              QStringLiteral("Manual do usuário não encontrado: ") +
                  pasta.file(QStringLiteral("Manual/Ajuda.pdf")));
}

// The manual the desktop cannot open is named with the folder it is kept in; one it opens says nothing.
TEST_F(Janelas, HelpTheDesktopCannotOpenIsNamedWithItsFolder) {
    // The manual exists in this test, so whatever message appears comes from opening it and not
    // from looking for it.
    const QString manual = pasta.write(QStringLiteral("Manual/Ajuda.pdf"), "%PDF manual");
    // Runs once for each way the test opener can behave. A case with a failure expects one
    // warning; a case without one expects silence and the right path handed over.
    for (const RespostaDoAbridor& caso : respostasDoAbridor) {
        SCOPED_TRACE(caso.nome);
        AbridorDeTeste xdgOpen(caso.tipo);
        // The time the launcher waits before it counts the file as shown is set to suit each
        // behaviour.
        lancador.definirPrazoParaMostrar(AbridorDeTeste::prazoParaMostrar(caso.tipo));
        TfrmPrincipal principal(ambientePrincipal());
        const qsizetype antes = dialogos.chamadas().size();
        principal.imgAjudaClick();
        // Opening runs in the background on the window's behalf. The wait covers the work itself
        // and processEvents then delivers what the work posted back, so the message count below is
        // final.
        ASSERT_TRUE(esperarAte([&] { return tarefasEmAndamentoDe(&principal) == 0; }));
        QCoreApplication::processEvents();
        // Here the opener stays alive past the launcher's waiting time and fails only when
        // released, with exit code 3. The log line is awaited because it is written some time
        // after the release.
        if (caso.tipo == AbridorDeTeste::Tipo::FalhaDepois) {
            // The manual counts as shown; the viewer that fails now, long after, is only logged.
            ASSERT_TRUE(xdgOpen.soltar());
            ASSERT_TRUE(esperarAte([&] {
                return registro->tudo().contains(
                    QStringLiteral(
                        "xdg-open terminou com o código 3 depois que \"Ajuda.pdf\", guardado em ") +
                    pasta.file(QStringLiteral("Manual")));
            })) << registro->tudo().toStdString();
            // Gives a dialog that should not appear the chance to do so before the messages are
            // counted.
            QCoreApplication::processEvents();
        }
        if (!caso.falha) {
            // The opener received the full path of the manual, not just its name or folder.
            EXPECT_EQ(xdgOpen.recebido(), manual);
            EXPECT_EQ(dialogos.chamadas().size(), antes);
            continue;
        }
        ASSERT_EQ(dialogos.chamadas().size(), antes + 1);
        EXPECT_EQ(dialogos.chamadas().last().tipoMensagem, TipoMensagem::Aviso);
        // The expected text is built by the program's own function from the case's failure. The
        // next check compares the ending with a literal, so the folder is verified independently
        // of that function.
        EXPECT_EQ(dialogos.chamadas().last().texto, mensagemNaoAberto(manual, {*caso.falha, 0, QString()}));
        EXPECT_TRUE(dialogos.chamadas().last().texto.endsWith(QStringLiteral("guardado na pasta ") +
                                                              pasta.file(QStringLiteral("Manual"))));
    }
}

// "Suporte remoto" starts the program the installation names (by default the support program in
// the programs' folder); one that is missing or cannot be started is named to the user, with where
// it is set, and logged.
TEST_F(Janelas, RemoteSupportStartsTheInstallationsProgramOrSaysWhichIsMissing) {
    // A support program that says where it runs; written under another name and renamed, so the
    // test never reads half a file.
    pasta.write(QStringLiteral("suporte/iniciar.sh"),
                "#!/bin/sh\npwd > iniciado.parcial && mv iniciado.parcial iniciado\n");
    // Writing the script does not make it executable. Without the owner's execute permission it
    // would fall into the "cannot be started" case instead of running.
    QFile::setPermissions(pasta.file(QStringLiteral("suporte/iniciar.sh")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Beside the program but not a program this system can run.
    const QString naoExecutavel = pasta.write(QStringLiteral("TeamViewerQS.exe.txt"), "MZ");
    // The path ends its line, so nothing after it reads as part of it.
    const QString indicacao = QStringLiteral("\rO programa é indicado na chave \"Programa\" da seção "
                                             "\"SuporteRemoto\" do arquivo de instalação (instalacao.ini).");
    struct Caso {
        const char* nome;
        std::optional<QString> configurado; // the installation file's value; none: the key is absent
        QString falha;                      // what the user is told, before the indication; empty: nothing
    };
    // One case for each outcome: the default program missing, a named one missing, a file that
    // exists but cannot run, and one that starts. The last is given as a relative path, which must
    // be resolved from the programs' folder and not from the test's working directory.
    const Caso casos[] = {
        {"the default, missing", std::nullopt,
         QStringLiteral("Programa de suporte remoto não encontrado: ") +
             pasta.file(QStringLiteral("TeamViewerQS.exe"))},
        {"a program named but missing", QStringLiteral("/nao/existe/suporte"),
         QStringLiteral("Programa de suporte remoto não encontrado: /nao/existe/suporte")},
        {"a file that cannot be started", naoExecutavel,
         QStringLiteral("Não foi possível iniciar o programa de suporte remoto: ") + naoExecutavel},
        {"a program that starts, named from the programs' folder", QStringLiteral("suporte/iniciar.sh"),
         QString()},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Read through the installation's settings, as the program reads them at start.
        const QString arquivo = pasta.file(QStringLiteral("instalacao-%1.ini").arg(&caso - casos));
        // The pointer difference is the case's index, so the files are instalacao-0.ini to
        // instalacao-3.ini. With a file each, the value one case writes cannot be found by the
        // next.
        InstallationSettings instalacao(arquivo);
        // The first case writes nothing, so the value read back below is the one the settings give
        // for an absent key.
        if (caso.configurado)
            instalacao.setValue(InstallationSettings::Key::RemoteSupportProgram, *caso.configurado);
        auto ambiente = ambientePrincipal();
        // Read through a second settings object on the same file, so the value makes the full trip
        // through storage before it reaches the window.
        ambiente.programaSuporteRemoto =
            InstallationSettings(arquivo).value(InstallationSettings::Key::RemoteSupportProgram);
        TfrmPrincipal principal(std::move(ambiente));
        principal.show();
        const qsizetype antes = dialogos.chamadas().size();
        const qsizetype linhasAntes = registro->linhas().size();
        principal.imgTeamviewerClick();
        if (caso.falha.isEmpty()) {
            // It ran, in the programs' folder, and nothing was said.
            ASSERT_TRUE(
                esperarAte([&] { return QFileInfo::exists(pasta.file(QStringLiteral("iniciado"))); }));
            // The script writes its working directory with a final newline, which is trimmed.
            // Canonical paths are compared because the temporary folder may be reached through a
            // symbolic link, and then the two spellings differ for the same place.
            EXPECT_EQ(QDir(QString::fromUtf8(TempDir::read(pasta.file(QStringLiteral("iniciado"))).trimmed()))
                          .canonicalPath(),
                      QDir(pasta.path()).canonicalPath());
            EXPECT_EQ(dialogos.chamadas().size(), antes);
            // A successful start adds no line to the log either; only the failures are recorded.
            EXPECT_EQ(registro->linhas().size(), linhasAntes);
            continue;
        }
        ASSERT_EQ(dialogos.chamadas().size(), antes + 1);
        EXPECT_EQ(dialogos.chamadas().last().tipoMensagem, TipoMensagem::Aviso);
        EXPECT_EQ(dialogos.chamadas().last().texto, caso.falha + indicacao);
        ASSERT_EQ(registro->linhas().size(), linhasAntes + 1);
        // The log line carries the failure alone. The indication of where the program is
        // configured is meant for the user and appears only in the dialog.
        EXPECT_EQ(registro->linhas().last(),
                  QStringLiteral("AVISO TfrmPrincipal.imgTeamviewerClick: ") + caso.falha);
    }
}

// Changing user drops the current session before the new login is known, so cancelling leaves the
// window open with no user, no profile, and tiles that refuse as they did before the first login.
TEST_F(Janelas, ChangeOfUserThatIsCancelledLeavesNoUser) {
    TfrmPrincipal principal(ambientePrincipal());
    principal.show();
    principal.aposLogin(dadosDe(cliente));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    // The login window that the change of user opens is closed without a login.
    QTimer fechar;
    // Text1Click does not return while its login window is open, so the rejection has to come from
    // inside that window's event loop. The timer repeats every 10 ms because the window may not be
    // up yet at the first tick, when there is no modal dialog to reject.
    QObject::connect(&fechar, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    fechar.start(10);
    principal.Text1Click();
    // Stopped at once, so that no later dialog is rejected by a leftover tick.
    fechar.stop();
    EXPECT_FALSE(principal.DadosBasicosPrincipal());
    EXPECT_FALSE(principal.PerfilUsuarioAtivo());
    EXPECT_TRUE(principal.isVisible());
    principal.clicarBloco(TfrmPrincipal::Bloco::GerenciaDFe);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).last(), QStringLiteral("Erro."));
}

// Whether a tile shows its whole caption: the text, wrapped as its label wraps it, fits the label,
// and the label lies within the tile.
bool legendaCabe(const QToolButton* b) {
    const auto* rotulo = b->findChild<QLabel*>(QStringLiteral("legenda"));
    // A label that is missing, that differs from the tile's accessible name or that sticks out of
    // the tile fails before the text is measured. Comparing with the accessible name catches a
    // caption that was shortened to fit.
    if (!rotulo || rotulo->text() != b->accessibleName() || !b->rect().contains(rotulo->geometry()))
        return false;
    const QRect area = rotulo->contentsRect();
    // The rectangle is computed by wrapping within the label's area and is not cut to it. If the
    // caption needs three lines where two fit, or has a word wider than the label, the result
    // extends beyond the area and contains() is false.
    const QRect texto =
        rotulo->fontMetrics().boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, rotulo->text());
    return area.contains(texto);
}

// Opening the company list takes width from the tiles in a window of 1100 by 700, which is the
// tightest case for the captions checked here.
TEST_F(Janelas, TileCaptionsShowWholeWithTheCompanyListOpen) {
    TfrmPrincipal principal(ambientePrincipal());
    principal.resize(1100, 700);
    principal.show();
    principal.aposLogin(dadosDe(suporte));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    principal.findChild<QToolButton*>(QStringLiteral("btnEmpresas"))->setChecked(true);
    ASSERT_TRUE(principal.findChild<QWidget*>(QStringLiteral("painelEmpresas"))->isVisible());
    // Lets the layout settle after the panel opens; otherwise the tiles could be measured at their
    // previous size.
    QApplication::processEvents();

    const QString imagem = pasta.file(QStringLiteral("tarvelin-principal-empresas.png"));
    principal.grab().save(imagem);
    std::printf("main window with the company list: %s\n", qPrintable(imagem));
    for (int i = 0; i < TfrmPrincipal::blocos; ++i) {
        const QToolButton* b = principal.botao(static_cast<TfrmPrincipal::Bloco>(i));
        EXPECT_TRUE(legendaCabe(b)) << b->accessibleName().toStdString() << " in " << b->width() << "x"
                                    << b->height();
    }
    // The panel must take its room from the tiles. If it pushed the window wider, the captions
    // would fit without showing anything.
    EXPECT_LE(principal.width(), 1100) << "the window keeps its size";
}

// The top-level window of that name on screen, if any.
QWidget* janelaVisivel(const char* nome) {
    // Matches on the object name and on visibility, so a window that is kept but hidden does not
    // count. The pointer is borrowed from Qt and the caller does not own it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(nome) && w->isVisible())
            return w;
    return nullptr;
}

// A tile is highlighted while the pointer is over it. The window it opens then covers it, and the
// pointer may leave without the tile ever being told: when that window closes, the highlight is gone,
// and a change of user leaves none either.
TEST_F(Janelas, ATilesHighlightEndsWhenItsWindowCloses) {
    using Bloco = TfrmPrincipal::Bloco;
    // Each case names the tile to click, the window it must open, and the action that ends that
    // window.
    struct Caso {
        const char* nome;
        Bloco bloco;
        const char* janela;
        std::function<void(TfrmPrincipal&, QWidget&)> fechar;
    };
    // Two of the cases just close the opened window; the third changes the user and leaves the
    // closing to the main window.
    const auto fecharJanela = [](TfrmPrincipal&, QWidget& j) { j.close(); };
    const Caso casos[] = {
        {"a kept window", Bloco::CentroCusto, "TfrmCadCentroCusto", fecharJanela},
        {"a window that hides the main one", Bloco::GerenciarEmpresa, "TfrmCadEmpresa", fecharJanela},
        {"a change of user", Bloco::CentroCusto, "TfrmCadCentroCusto",
         [](TfrmPrincipal& p, QWidget&) {
             // The new login is cancelled, and then the same user logs in again.
             QTimer fechar;
             QObject::connect(&fechar, &QTimer::timeout, [] {
                 if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                     d->reject();
             });
             fechar.start(10);
             p.Text1Click();
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TfrmPrincipal principal(ambientePrincipal());
        principal.resize(1100, 700);
        principal.show();
        principal.aposLogin(dadosDe(cliente));
        ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
        QToolButton* bloco = principal.botao(caso.bloco);
        // With no position given, the pointer goes to the centre of the tile. The wait then
        // confirms that the tile really is under it, since otherwise the checks at the end would
        // pass without proving anything.
        QTest::mouseMove(bloco);
        ASSERT_TRUE(esperarAte([&] { return bloco->underMouse(); })) << "the pointer is over the tile";
        bloco->click();
        QWidget* janela = janelaVisivel(caso.janela);
        // Asserted before the pointer is used to move the mouse and to close the window.
        ASSERT_NE(janela, nullptr);
        // The user works in that window, away from the tile, and closes it.
        QTest::mouseMove(janela, QPoint(janela->width() - 5, janela->height() - 5));
        caso.fechar(principal, *janela);
        QApplication::processEvents();
        ASSERT_TRUE(principal.isVisible());
        // All tiles are checked, not just the one clicked, because a highlight could also have
        // moved to a neighbour.
        for (int i = 0; i < TfrmPrincipal::blocos; ++i) {
            const QToolButton* b = principal.botao(static_cast<Bloco>(i));
            EXPECT_FALSE(b->underMouse()) << b->accessibleName().toStdString();
        }
    }
}

// Interrupts a main window while its first request is held by the server, once by closing it and
// once by changing the user. In both cases its own work must be over when the call returns, while
// a task belonging to another object keeps running.
TEST_F(Janelas, ClosingOrChangingUserStopsOnlyThatWindowsWork) {
    // The login is done once, against the suite's server, before the holding server comes into
    // play. Each case then gets its own copy.
    const auto dados = dadosDe(cliente);
    ServidorQueSegura segurador;

    // Another window's long work, which neither the close nor the change of user may touch.
    QObject outraJanela;
    // Shared because it is read on the worker thread and written here. It is atomic so that the
    // worker's loop sees the change without a lock.
    auto liberar = std::make_shared<std::atomic<bool>>(false);
    bool outraConcluiu = false;
    executarEmSegundoPlano(
        &outraJanela,
        [liberar] {
            while (!*liberar)
                QThread::yieldCurrentThread();
            return true;
        },
        [&](bool) { outraConcluiu = true; });

    struct Caso {
        const char* nome;
        std::function<void(TfrmPrincipal&)> interromper;
    };
    const Caso casos[] = {
        {"fechar a janela", [](TfrmPrincipal& j) { j.close(); }},
        {"trocar de usuário",
         [](TfrmPrincipal& j) {
             // The login window of the change of user is closed without a login.
             QTimer fechar;
             QObject::connect(&fechar, &QTimer::timeout, [] {
                 if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                     d->reject();
             });
             fechar.start(10);
             j.Text1Click();
             EXPECT_FALSE(j.DadosBasicosPrincipal());
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        auto principal =
            std::make_unique<TfrmPrincipal>(ambientePrincipal(segurador.configuracao(*servidor)));
        principal->show();
        // The holding server's count adds up over both cases, so the wait looks for an increase
        // and not for a fixed number.
        const qsizetype conexoesAntes = segurador.conexoes();
        // aposLogin takes ownership of the data it receives, so a copy is passed and the original
        // stays available for the next case.
        principal->aposLogin(std::make_unique<TDadosBasico>(*dados));
        // The version check is waiting on the server.
        ASSERT_TRUE(esperarAte([&] { return segurador.conexoes() > conexoesAntes; }));
        // Exactly one task at this point: the window has not gone past the version check, so the
        // company list has not been asked for yet.
        EXPECT_EQ(tarefasEmAndamentoDe(principal.get()), 1);
        const qsizetype mensagensAntes = dialogos.chamadas().size();
        // The server lets go while the window waits for its worker: the worker's failure then
        // comes back, and must not reach the window.
        QTimer::singleShot(0, [&segurador] { segurador.soltar(); });
        caso.interromper(*principal);
        // Checked right after the interruption, with no wait, because the call itself must not
        // return while the window still has a worker.
        EXPECT_EQ(tarefasEmAndamentoDe(principal.get()), 0);
        // A completion left in the event queue would be delivered here. The unchanged message
        // count and the empty list show that none reached the window.
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogos.chamadas().size(), mensagensAntes) << "no completion of the stopped work";
        EXPECT_TRUE(principal->idsEmpresas().isEmpty());
        EXPECT_FALSE(principal->ativando());
        // Destroys the window before looking at the other object's task, so the destruction too is
        // shown to leave that task alone.
        principal.reset();
        EXPECT_EQ(tarefasEmAndamentoDe(&outraJanela), 1) << "the other window's work goes on";
    }
    *liberar = true;
    // Once released, the other task must still deliver its completion in this thread, which
    // happens while the wait processes events.
    EXPECT_TRUE(esperarAte([&] { return outraConcluiu; }));
}

// The session data comes from the healthy server and the main window uses one started to fail with
// error 500. The login therefore works and the failure appears when the company list is read.
TEST_F(Janelas, ACompanyListThatCannotBeReadIsReported) {
    auto dados = dadosDe(cliente);
    AppServerProcess comFalha({QStringLiteral("--demo"), QStringLiteral("--fault"), QStringLiteral("500")});
    TfrmPrincipal principal(ambientePrincipal(comFalha.config()));
    principal.show();
    principal.aposLogin(std::move(dados));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    // Asserted first, so that last() has a message to return. The wait above also shows that a
    // failed read does not leave the window stuck in its activating state.
    ASSERT_FALSE(dialogos.mensagens(TipoMensagem::Erro).isEmpty());
    EXPECT_TRUE(dialogos.mensagens(TipoMensagem::Erro)
                    .last()
                    .startsWith(QStringLiteral("Erro. Não foi possivel carregar lista de empresas. ")))
        << dialogos.mensagens(TipoMensagem::Erro).last().toStdString();
    EXPECT_TRUE(principal.idsEmpresas().isEmpty());
    EXPECT_EQ(principal.titulo(), QStringLiteral("Nenhuma Empresa Ativa !"));
    for (int i = 0; i < TfrmPrincipal::blocos; ++i)
        EXPECT_FALSE(principal.botao(static_cast<TfrmPrincipal::Bloco>(i))->isEnabled()) << i;
}

// Activates company 1, stops the server, and tries to activate company 2. The session, the header
// and the tiles must stay exactly as they were with company 1.
TEST_F(Janelas, AFailedActivationLeavesTheSessionAsItWas) {
    // Held by a smart pointer so that the process can be stopped in the middle of the test by
    // resetting it.
    auto proprio = std::make_unique<AppServerProcess>(QStringList{QStringLiteral("--demo")});
    TfrmPrincipal principal(ambientePrincipal(proprio->config()));
    principal.show();
    principal.aposLogin(dadosDe(suporte));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("1")));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    ASSERT_EQ(principal.DadosBasicosPrincipal()->EmpresaAtivaID, QStringLiteral("1"));
    // A copy by value, because the window's own data may change in the next activation. Keeping
    // only the pointer would compare the session with itself.
    const TDadosBasico antes = *principal.DadosBasicosPrincipal();
    const QString titulo = principal.titulo();
    const QString descricao = principal.descricaoEmpresa();

    // The server goes down between the list and the next activation.
    proprio.reset();
    // Still true with the server gone: the company is in the list already loaded, so the attempt
    // starts, and its failure is seen only after the wait.
    ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("2")));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).last(),
              QStringLiteral("Erro. ") + EmpresasUsuario::mensagemFalhaAtivacao);

    const TDadosBasico* agora = principal.DadosBasicosPrincipal();
    // The failed attempt must not have dropped the session; the comparisons below read through
    // this pointer.
    ASSERT_TRUE(agora);
    // Name, tax number and environment are compared along with the identifier, so a session filled
    // halfway with company 2's data would be noticed.
    EXPECT_EQ(agora->EmpresaAtivaID, antes.EmpresaAtivaID);
    EXPECT_EQ(agora->EmpresaAtivaRazao, antes.EmpresaAtivaRazao);
    EXPECT_EQ(agora->EmpresaAtivaCNPJ, antes.EmpresaAtivaCNPJ);
    EXPECT_EQ(agora->EmpresaAtivaAmbiente, antes.EmpresaAtivaAmbiente);
    EXPECT_EQ(agora->UsuarioLogadoID, antes.UsuarioLogadoID);
    EXPECT_EQ(principal.titulo(), titulo);
    EXPECT_EQ(principal.descricaoEmpresa(), descricao) << "the header still names the active company";
    for (int i = 0; i < TfrmPrincipal::blocos; ++i)
        EXPECT_TRUE(principal.botao(static_cast<TfrmPrincipal::Bloco>(i))->isEnabled()) << i;
    // The tiles still work for the company that stayed active.
    const qsizetype erros = dialogos.mensagens(TipoMensagem::Erro).size();
    // The activation failure has already left an error in the record, so the tile is judged by the
    // count staying the same and not by there being no errors.
    principal.clicarBloco(TfrmPrincipal::Bloco::ConsultaDFe);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).size(), erros)
        << dialogos.mensagens(TipoMensagem::Erro).last().toStdString();
}

} // namespace
