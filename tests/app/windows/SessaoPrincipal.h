/*
 * Starts one application server per test suite and signs in through the real login window, so that
 * a test can build the main window from ambientePrincipal() and hand it the session that
 * sessaoSuporte() returns. Both work with the same scripted dialogs, folder and server, and both
 * get the cipher key through chave() from the settings file in that folder. The server process is
 * shared by the tests of a suite, while the folder, the dialogs and the launcher are new for each
 * test. Background tasks are waited for before any of these go away.
 */
#pragma once

// The main window with the demonstration's staff session, against the application-server stand-in
// with the demo data: for the tests that follow the main window on a screen of their own.

#include "AppServerProcess.h"
#include "DialogosRoteirizados.h"
#include "EsperarAte.h"
#include "InstallationSettings.h"
#include "Lancador.h"
#include "Tarefas.h"
#include "TempDir.h"
#include "uLogin.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

// A launcher that starts nothing.
class LancadorInerte : public ILancador {
public:
    Abertura abrirDocumento(const QString&, const PedidoDeParada&) override { return {}; }
    bool iniciarDesanexado(const QString&, const QStringList&, const QString&) override { return true; }
    int executarEAguardar(const QString&, const QStringList&, const QString&) override { return 0; }
    void reiniciarPrograma() override {}
    QString nomeDoComputador() override { return QStringLiteral("estacao1"); }
    bool internetDisponivel() override { return true; }
};

// The only visible top-level window of a class.
inline QWidget* janelaDaClasse(const char* classe) {
    QWidget* achada = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits(classe) && w->isVisible()) {
            // A second match makes the answer null, just as no match does, so a non-null result
            // also proves that there is exactly one such window.
            if (achada)
                return nullptr;
            achada = w;
        }
    return achada;
}

class SessaoPrincipal : public ::testing::Test {
protected:
    static void SetUpTestSuite() { servidor = new AppServerProcess({QStringLiteral("--demo")}); }
    static void TearDownTestSuite() {
        // Tasks may still be using the server, so they finish before its process is deleted.
        aguardarTarefas();
        delete servidor;
    }
    // Runs before the members are destroyed, so no task outlives the dialogs or the folder it was
    // given.
    void TearDown() override { aguardarTarefas(); }

    QString chave() const {
        return InstallationSettings(pasta.file(QStringLiteral("instalacao.ini"))).cipherKey();
    }

    TfrmPrincipal::Ambiente ambientePrincipal() {
        TfrmPrincipal::Ambiente a;
        a.dialogos = &dialogos;
        a.lancador = &lancador;
        a.pastaInstalacao = pasta.path();
        a.chaveCifra = chave();
        // A fixed clock keeps what depends on the date the same on every run.
        a.agora = [] { return QDateTime(QDate(2026, 12, 17), QTime(9, 0)); };
        a.servidor = servidor->config();
        a.pastaPrograma = pasta.path();
        return a;
    }

    // The staff member's session, through the login window as a user makes it.
    std::unique_ptr<TDadosBasico> sessaoSuporte() {
        TfrmLogin login({&dialogos, pasta.path(), QStringLiteral("estacao1"), chave(), servidor->config()});
        login.show();
        login.findChild<QLineEdit*>(QStringLiteral("edtEmail"))
            ->setText(QStringLiteral("suporte@tarvelin.demo"));
        login.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(QStringLiteral("demo123"));
        login.findChild<QCheckBox*>(QStringLiteral("cbkLembrarusuario"))->setChecked(false);
        login.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
        EXPECT_TRUE(esperarAte([&] { return login.result() == QDialog::Accepted; }));
        return login.tomarDadosLogados();
    }

    static inline AppServerProcess* servidor = nullptr;
    TempDir pasta;
    DialogosRoteirizados dialogos;
    LancadorInerte lancador;
};
