/*
 * Drives the real login and main windows against a demo server, with scripted dialogs in place of
 * a user. The suite shares one server process, while each test gets its own folder, dialogs and
 * launcher. A typical test logs in through dadosDe, hands the resulting data to
 * TfrmPrincipal::aposLogin and waits until ativando is false before it looks at the window. Work
 * runs in background tasks, so these must finish before the server or the fixture goes away.
 * Refusals are read back from the texts that dialogos recorded.
 */
#include "AppServerProcess.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "QtPrinters.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uLogin.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// The demonstration data: a client user linked to one company under a full profile, and staff.
const QString cliente = QStringLiteral("usuario@alfa.demo");
// Staff see both demo companies and have none activated at login, unlike the client user. The
// password below serves both accounts.
const QString suporte = QStringLiteral("suporte@tarvelin.demo");
const QString senha = QStringLiteral("demo123");

class Janelas : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Starting a process for each test would be slow, so one serves the suite. Tests that
        // change what the server offers need their own, or later tests would see the change.
        servidor = new AppServerProcess({QStringLiteral("--demo")});
        servidor->useForClient();
    }
    static void TearDownTestSuite() {
        // A task still running could be talking to the server, so the tasks are awaited before the
        // process is deleted. TearDown does the same for each test, while pasta and dialogos still
        // exist.
        aguardarTarefas();
        delete servidor;
    }
    void TearDown() override { aguardarTarefas(); }

    // Reads the key through the instalacao.ini in pasta at each call, so the login and main
    // windows of one test are set up from the same settings file.
    QString chave() const {
        return InstallationSettings(pasta.file(QStringLiteral("instalacao.ini"))).cipherKey();
    }

    TfrmLogin::Ambiente ambienteLogin() {
        return {&dialogos, pasta.path(), QStringLiteral("estacao1"), chave()};
    }
    TfrmPrincipal::Ambiente ambientePrincipal() {
        // The clock is fixed at 09:00 on 17 December 2026, so the outcome does not depend on the
        // day the tests run.
        return {&dialogos, &lancador, pasta.path(), chave(),
                [] { return QDateTime(QDate(2026, 12, 17), QTime(9, 0)); }};
    }

    // Types into the login window and clicks LOGIN; true when the window closed accepted.
    bool logar(TfrmLogin& janela, const QString& email, const QString& senhaDigitada, bool lembrar = false) {
        janela.show();
        janela.findChild<QLineEdit*>(QStringLiteral("edtEmail"))->setText(email);
        janela.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(senhaDigitada);
        janela.findChild<QCheckBox*>(QStringLiteral("cbkLembrarusuario"))->setChecked(lembrar);
        // dialogos keeps the calls of the whole test, so only a call beyond this count belongs to
        // the click. After two refused logins antes is 2, and a third message ends the wait. If
        // neither a message nor acceptance comes in time, the expectation fails and the result is
        // false.
        const qsizetype antes = dialogos.chamadas().size();
        janela.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
        EXPECT_TRUE(esperarAte(
            [&] { return janela.result() == QDialog::Accepted || dialogos.chamadas().size() > antes; }));
        return janela.result() == QDialog::Accepted;
    }

    // Goes through the login window itself, so the data is what a user would get. The caller
    // receives ownership, because the window is destroyed on return. A failed login is reported
    // here but does not stop the test.
    std::unique_ptr<TDadosBasico> dadosDe(const QString& email) {
        TfrmLogin login(ambienteLogin());
        EXPECT_TRUE(logar(login, email, senha));
        return login.tomarDadosLogados();
    }

    // Static because the suite's set-up and tear-down run without a fixture object. The members
    // below are lent to the windows by pointer, so a window must not outlive its test; here they
    // are locals of the test body.
    static inline AppServerProcess* servidor = nullptr;
    TempDir pasta;
    DialogosRoteirizados dialogos;
    LancadorSistema lancador;
};

TEST_F(Janelas, LoginOutcomesAndTheRememberedUser) {
    struct Caso {
        QString email, senha;
        TipoMensagem tipo;
        QString mensagem;
    };
    // A password of blanks counts as missing. A wrong password and an unknown e-mail give the same
    // text, so the message does not tell which of them was wrong.
    const Caso casos[] = {
        {QString(), senha, TipoMensagem::Erro, QStringLiteral("Informe um e-mail antes de continuar.")},
        {cliente, QStringLiteral("   "), TipoMensagem::Erro, QStringLiteral("Informe a sua senha!")},
        {cliente, QStringLiteral("errada"), TipoMensagem::Aviso, QStringLiteral("E-mail ou senha inválido!")},
        {QStringLiteral("ninguem@alfa.demo"), senha, TipoMensagem::Aviso,
         QStringLiteral("E-mail ou senha inválido!")},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.mensagem.toStdString());
        // The window is new for each case but dialogos is not, so the checks below look at the
        // last recorded call.
        TfrmLogin login(ambienteLogin());
        EXPECT_FALSE(logar(login, caso.email, caso.senha));
        ASSERT_FALSE(dialogos.chamadas().isEmpty());
        EXPECT_EQ(dialogos.chamadas().last().tipoMensagem, caso.tipo);
        EXPECT_EQ(dialogos.chamadas().last().texto, caso.mensagem);
        EXPECT_TRUE(login.findChild<QPushButton*>(QStringLiteral("btnLogin"))->isEnabled())
            << "ready for another try";
    }

    TfrmLogin login(ambienteLogin());
    login.show();
    // The picture is saved for a person to look at; nothing compares it, and its path is printed
    // below.
    const QString imagem = QDir::temp().filePath(QStringLiteral("tarvelin-login.png"));
    login.grab().save(imagem);
    std::printf("login window: %s\n", qPrintable(imagem));
    // The blanks and mixed case are deliberate: the login must accept them, and the remembered
    // e-mail comes back trimmed but with its capitals as typed.
    ASSERT_TRUE(logar(login, QStringLiteral("  USUARIO@Alfa.demo "), senha, true));
    const auto dados = login.tomarDadosLogados();
    ASSERT_TRUE(dados);
    EXPECT_EQ(dados->UsuarioLogadoNome, QStringLiteral("Usuário Alfa"));

    // The next start on this computer brings the e-mail back; another computer does not see it.
    TfrmLogin depois(ambienteLogin());
    depois.show();
    EXPECT_EQ(depois.findChild<QLineEdit*>(QStringLiteral("edtEmail"))->text(),
              QStringLiteral("USUARIO@Alfa.demo"));
    EXPECT_TRUE(depois.findChild<QCheckBox*>(QStringLiteral("cbkLembrarusuario"))->isChecked());
    // Only the computer name differs; folder and key are the same, so an empty e-mail shows that
    // the memory is kept per computer.
    auto outro = ambienteLogin();
    outro.computador = QStringLiteral("estacao2");
    TfrmLogin outraEstacao(outro);
    outraEstacao.show();
    EXPECT_TRUE(outraEstacao.findChild<QLineEdit*>(QStringLiteral("edtEmail"))->text().isEmpty());
}

TEST_F(Janelas, AUserWithOneCompanyHasItActivatedAtOnce) {
    TfrmPrincipal principal(ambientePrincipal());
    principal.resize(1100, 700);
    principal.show();
    principal.aposLogin(dadosDe(cliente));
    // Activation goes on after aposLogin returns, so the company, title and tiles may be checked
    // only once ativando is false.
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

    const QString imagem = QDir::temp().filePath(QStringLiteral("tarvelin-principal.png"));
    principal.grab().save(imagem);
    std::printf("main window: %s\n", qPrintable(imagem));
}

TEST_F(Janelas, StaffChooseTheCompanyFromTheSideList) {
    TfrmPrincipal principal(ambientePrincipal());
    principal.show();
    principal.aposLogin(dadosDe(suporte));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    EXPECT_EQ(principal.idsEmpresas(), QStringList({QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(principal.titulo(), QStringLiteral("Nenhuma Empresa Ativa !"));
    EXPECT_FALSE(principal.botao(TfrmPrincipal::Bloco::ConsultaDFe)->isEnabled());
    // clicarBloco runs the tile's action even while its button is disabled, so the action's own
    // check for an active company is tested too.
    principal.clicarBloco(TfrmPrincipal::Bloco::ConsultaDFe);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).last(),
              QStringLiteral("Atenção! Ative uma empresa antes de continuar!"));

    // During a consultation the list does not open and no company is activated.
    principal.SetConsultaNotas(true);
    principal.findChild<QToolButton*>(QStringLiteral("btnEmpresas"))->setChecked(true);
    EXPECT_TRUE(
        dialogos.mensagens(TipoMensagem::Aviso)
            .last()
            .startsWith(QStringLiteral(
                "Não é possível trocar a empresa, enquanto há um processo de consulta sendo realizado.")));
    EXPECT_FALSE(principal.ativarEmpresaDaLista(QStringLiteral("2")));
    principal.SetConsultaNotas(false);

    // True means only that the activation was accepted; the company has changed once the wait
    // below ends. Id 99 further down is refused at once because it is not in idsEmpresas.
    ASSERT_TRUE(principal.ativarEmpresaDaLista(QStringLiteral("2")));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    EXPECT_EQ(principal.DadosBasicosPrincipal()->EmpresaAtivaID, QStringLiteral("2"))
        << dialogos.mensagens(TipoMensagem::Erro).join(u'|').toStdString();
    EXPECT_EQ(principal.DadosBasicosPrincipal()->EmpresaAtivaCNPJ, QStringLiteral("45.997.418/0001-53"));
    EXPECT_FALSE(principal.PerfilUsuarioAtivo()) << "staff without a link have no profile";
    for (int i = 0; i < TfrmPrincipal::blocos; ++i)
        EXPECT_TRUE(principal.botao(static_cast<TfrmPrincipal::Bloco>(i))->isEnabled()) << i;
    EXPECT_FALSE(principal.ativarEmpresaDaLista(QStringLiteral("99"))) << "not in the list";
}

TEST_F(Janelas, TilesRefuseWithoutALoginOrACompany) {
    struct Caso {
        TfrmPrincipal::Bloco bloco;
        const char* semLogin;
    };
    using B = TfrmPrincipal::Bloco;
    // The texts are compared exactly, so the trailing space of the first one counts.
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
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).last(), QStringLiteral("Erro."));

    // A client user without a profile is refused by the tiles that ask for one, staff are not.
    principal.aposLogin(dadosDe(cliente));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    principal.ativarEmpresaDaLista(QStringLiteral("1"));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    // The number of errors is compared because the last one would still be the text from the click
    // before the login.
    const qsizetype antes = dialogos.mensagens(TipoMensagem::Erro).size();
    principal.clicarBloco(B::DigitalizacaoDocumentos);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).size(), antes) << "a client user stops after the notice";
}

TEST_F(Janelas, AnyOtherVersionOnTheServerIsOffered) {
    // A server of its own: the version row would be offered to every later test of the suite.
    AppServerProcess proprio({QStringLiteral("--demo")});
    proprio.useForClient();
    // Runs on leaving the test, also when an ASSERT returns early. Locals are destroyed in reverse
    // order: the main window goes first, then this waits for the tasks and points the client back
    // at the suite's server, and only then does proprio end. Declared before proprio, it would act
    // too late.
    struct Volta {
        ~Volta() {
            aguardarTarefas();
            servidor->useForClient();
        }
    } volta;
    TFDMemTable versoes;
    versoes.FieldDefs().Add(QStringLiteral("AT_VERSAO"), TFieldType::ftFloat);
    versoes.CreateDataSet();
    versoes.Append();
    versoes.FieldByName(QStringLiteral("AT_VERSAO"))->SetAsFloat(6.49); // older counts too
    versoes.Post();
    ASSERT_TRUE(TRestEntityTarvelin::Sucesso(
        TRestEntityTarvelin(QStringLiteral("ATUALIZACAO"), QStringLiteral("AT_VERSAO")).put(versoes)));

    TfrmPrincipal principal(ambientePrincipal());
    // The answers are used in the order they are queued, and they must be queued before aposLogin
    // because the questions appear while it is being handled.
    dialogos.responder(Resposta::Sim);
    dialogos.responder(Resposta::Nao); // but not everybody has closed the program
    principal.aposLogin(dadosDe(cliente));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    const QStringList perguntas = dialogos.mensagens(TipoMensagem::Confirmacao);
    // An ASSERT, because the two texts are indexed below. Two questions also show that the first
    // was answered with yes.
    ASSERT_EQ(perguntas.size(), 2);
    EXPECT_EQ(perguntas[0],
              QStringLiteral(
                  "Uma nova atualização do sistema está disponível!\rDeseja atualizar o sistema agora?"));
    EXPECT_EQ(perguntas[1],
              QStringLiteral("Certifique-se que todos os usuários fecharam o sistema!\rDeseja continuar?"));
    EXPECT_EQ(principal.titulo(), QStringLiteral("Empresa Ativa.")) << "declining leaves the program running";
}

TEST_F(Janelas, HelpWithoutTheManualIsRefused) {
    TfrmPrincipal principal(ambientePrincipal());
    // The test puts no manual into pasta, so the click has to end in an error message.
    principal.imgAjudaClick();
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).last(),
              QStringLiteral("Manual do usuário não encontrado."));
}

TEST_F(Janelas, ChangeOfUserThatIsCancelledLeavesNoUser) {
    TfrmPrincipal principal(ambientePrincipal());
    principal.show();
    principal.aposLogin(dadosDe(cliente));
    ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }));
    // The login window that the change of user opens is closed without a login.
    QTimer fechar;
    // Text1Click returns only after its modal window closes, so the timer closes it from inside
    // that window's event loop. It repeats every 10 ms because the window may not be open at the
    // first tick, and it is stopped afterwards so that it rejects no other dialog.
    QObject::connect(&fechar, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    fechar.start(10);
    principal.Text1Click();
    fechar.stop();
    // The old user's data and profile are dropped even though nobody logged in after. The window
    // stays open, and a tile answers as it does before a first login.
    EXPECT_FALSE(principal.DadosBasicosPrincipal());
    EXPECT_FALSE(principal.PerfilUsuarioAtivo());
    EXPECT_TRUE(principal.isVisible());
    principal.clicarBloco(TfrmPrincipal::Bloco::GerenciaDFe);
    EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).last(), QStringLiteral("Erro."));
}

} // namespace
