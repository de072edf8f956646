/*
 * Runs the automatic update against a real server process and a real folder on disk. The first
 * test publishes a signed package and its version number, logs in through the login window, hands
 * the login data to the main window and then checks the files, the dialogs and the restart count.
 * It does so once with a folder that can be updated and once with one that cannot. The second test
 * drives the update window alone, against a server started without a package.
 */
#include "AppServerProcess.h"
// GCC sees a moved-from optional in the scripted answers' queue as maybe uninitialised here (a
// false alarm of its inliner in this file only).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "DialogosRoteirizados.h"
#pragma GCC diagnostic pop
#include "EsperarAte.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "PacoteAtualizacao.h"
#include "Rest.Entity.Tarvelin.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uAtualizacao.h"
#include "uLogin.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>

namespace {

// A launcher that counts the restarts it is asked for.
class LancadorQueConta : public ILancador {
public:
    // Atomic, so the count is right whichever thread asks for the restart.
    std::atomic<int> reinicios{0};
    Abertura abrirDocumento(const QString&, const PedidoDeParada&) override { return {}; }
    bool iniciarDesanexado(const QString&, const QStringList&, const QString&) override { return true; }
    int executarEAguardar(const QString&, const QStringList&, const QString&) override { return 0; }
    // Counting in place of restarting keeps the test process alive for the checks that follow.
    void reiniciarPrograma() override { ++reinicios; }
    QString nomeDoComputador() override { return QStringLiteral("estacao1"); }
    bool internetDisponivel() override { return false; }
};

} // namespace

// The whole road: a newer version on the server, both questions answered Yes, the update window
// installs the signed package, the success is announced and the restart asked for; a package that
// cannot be put in place is undone and reported, and the program goes on.
TEST(AtualizacaoJanela, AnAcceptedUpdateInstallsAndRestartsOrIsUndoneAndReported) {
    // One signer serves both cases: it signs the package below, and the main window gets its
    // public key to check that signature.
    const Publicador publicador;
    const struct {
        const char* caso;
        bool conflito; // a folder stands where the package puts a file
    } casos[] = {{"installs", false}, {"undone", true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TempDir fontes;
        // The two programs carry a regular-file mode with 0755, so they are executable once
        // unpacked; leiame.txt gives no mode.
        const std::vector<Entrada> entradas{{QStringLiteral("Tarvelin"), "tarvelin 6.60", S_IFREG | 0755},
                                            {QStringLiteral("Zededa"), "zededa 6.60", S_IFREG | 0755},
                                            {QStringLiteral("leiame.txt"), "novo"}};
        const QByteArray pacote = zipCom(entradas);
        const QString arquivo = fontes.write(QStringLiteral("pacote.zip"), pacote);
        const QString assinatura = fontes.write(QStringLiteral("pacote.sig"), publicador.assinar(pacote));
        AppServerProcess servidor({QStringLiteral("--demo"), QStringLiteral("--update-file"), arquivo,
                                   QStringLiteral("--update-signature"), assinatura});
        // The server learns of version 6.60 from a one-row table sent to ATUALIZACAO. This has to
        // come before the login, since the main window looks for a newer version after it.
        TFDMemTable versoes;
        versoes.FieldDefs().Add(QStringLiteral("AT_VERSAO"), TFieldType::ftFloat);
        versoes.CreateDataSet();
        versoes.Append();
        versoes.FieldByName(QStringLiteral("AT_VERSAO"))->SetAsFloat(6.60);
        versoes.Post();
        ASSERT_TRUE(TRestEntityTarvelin::Sucesso(
            TRestEntityTarvelin(servidor.config(), QStringLiteral("ATUALIZACAO"), QStringLiteral("AT_VERSAO"))
                .put(versoes)));

        TempDir pasta;
        pasta.write(QStringLiteral("Tarvelin"), "tarvelin 6.50");
        pasta.write(QStringLiteral("Zededa"), "zededa 6.50");
        // Writing a file below leiame.txt turns that name into a folder with user content, so the
        // package's file of the same name cannot take its place.
        if (c.conflito)
            pasta.write(QStringLiteral("leiame.txt/guardado"), "do usuário");
        DialogosRoteirizados dialogos;
        LancadorQueConta lancador;
        const QString chave = InstallationSettings(pasta.file(QStringLiteral("instalacao.ini"))).cipherKey();
        // Declared outside the block so that the login data outlives the login window, which is
        // destroyed before the main window opens.
        std::unique_ptr<TDadosBasico> dados;
        {
            TfrmLogin login({&dialogos, pasta.path(), QStringLiteral("estacao1"), chave, servidor.config()});
            login.show();
            login.findChild<QLineEdit*>(QStringLiteral("edtEmail"))
                ->setText(QStringLiteral("usuario@alfa.demo"));
            login.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(QStringLiteral("demo123"));
            login.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
            ASSERT_TRUE(esperarAte([&] { return login.result() == QDialog::Accepted; }));
            dados = login.tomarDadosLogados();
        }
        TfrmPrincipal::Ambiente a;
        a.dialogos = &dialogos;
        a.lancador = &lancador;
        a.pastaInstalacao = pasta.path();
        a.pastaPrograma = pasta.path();
        a.servidor = servidor.config();
        a.chavePublicaAtualizacao = publicador.chavePublica();
        TfrmPrincipal principal(a);
        // Both answers are queued before aposLogin(), because the questions come up while the
        // activation runs and nobody is there to answer them.
        dialogos.responder(Resposta::Sim);
        dialogos.responder(Resposta::Sim);
        principal.aposLogin(std::move(dados));
        // The update runs within the activation, so the files and messages are settled only once
        // ativando() turns false.
        ASSERT_TRUE(esperarAte([&] { return !principal.ativando(); }, 30000));
        if (!c.conflito) {
            // value(0) gives an empty string when no message came, so a missing announcement fails
            // the comparison and does not crash.
            EXPECT_EQ(dialogos.mensagens(TipoMensagem::Informacao).value(0),
                      QStringLiteral("Atualização realizada com sucesso.\rO Tarvelin será reiniciado."));
            EXPECT_EQ(lancador.reinicios.load(), 1);
            EXPECT_EQ(TempDir::read(pasta.file(QStringLiteral("Tarvelin"))), "tarvelin 6.60");
            // The replaced program stays beside the new one under the backup name.
            EXPECT_EQ(TempDir::read(pasta.file(QStringLiteral("TarvelinBackup"))), "tarvelin 6.50");
        } else {
            EXPECT_EQ(dialogos.mensagens(TipoMensagem::Erro).value(0),
                      QStringLiteral("Não foi possível concluir a atualização. Não foi possível substituir "
                                     "leiame.txt."));
            EXPECT_EQ(lancador.reinicios.load(), 0);
            EXPECT_EQ(TempDir::read(pasta.file(QStringLiteral("Tarvelin"))), "tarvelin 6.50");
            // Undoing puts 6.50 back under its own name and leaves no backup behind.
            EXPECT_FALSE(QFileInfo::exists(pasta.file(QStringLiteral("TarvelinBackup"))));
            EXPECT_EQ(principal.titulo(), QStringLiteral("Empresa Ativa.")) << "the program goes on";
        }
    }
    // Background tasks must end here, before the next test starts.
    aguardarTarefas();
}

TEST(AtualizacaoJanela, TheWindowShowsItsProgress) {
    AppServerProcess servidor;
    TempDir pasta;
    DialogosRoteirizados dialogos;
    TfrmAtualizacao janela({&dialogos, servidor.config(), {pasta.path(), QString(), {}}});
    EXPECT_EQ(janela.windowTitle(), QStringLiteral("Atualização"));
    janela.show();
    EXPECT_EQ(janela.mensagem(), QStringLiteral("Atualizando sistema. aguarde..."));
    // Nobody closes the window: it goes away by itself when the attempt ends, and its last message
    // can still be read afterwards.
    ASSERT_TRUE(esperarAte([&] { return !janela.isVisible(); }));
    EXPECT_FALSE(janela.atualizado()) << "no package on the server";
    EXPECT_EQ(janela.mensagem(), QStringLiteral("Finalizando atualização..."));
    EXPECT_TRUE(dialogos.chamadas().isEmpty()) << "a package that did not arrive ends quietly";
}
