#pragma once

#include "AppServerProcess.h"
#include "EsperarAte.h"
#include "GerenciarModel.h"
#include "Lancador.h"
#include "QtPrinters.h"
#include "Tarefas.h"
#include "cDadosBasicos.h"
#include "uGerenciarDFe.h"
#include "uLogin.h"
#include "uPrincipal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

// What the management window tests share: finding a window's parts, waiting for its work, and
// reaching a window the way a user does, through the login and the main window.

// The installation folder of company 1 (MD5 of "1"), where its files are kept.
inline const QString pastaEmpresa1 = QStringLiteral("C4CA4238A0B923820DCC509A6F75849B");

// The documents base address of a stand-in, as the windows are given it.
inline QString baseDocumentos(const AppServerProcess& servidor) {
    return QStringLiteral("https://127.0.0.1:%1/Documents/Temp/").arg(servidor.port());
}

// The login record of user 30 on company ALFA COMERCIO LTDA of the seeds (`empresa`), staff of the
// firm unless `funcionario` is false.
inline TDadosBasico dadosAlfa(const QString& empresa = QStringLiteral("1"), bool funcionario = true) {
    TDadosBasico d;
    d.UsuarioLogadoID = QStringLiteral("30");
    d.UsuarioFuncionarioVesk = funcionario ? QStringLiteral("S") : QStringLiteral("N");
    d.EmpresaAtivaID = empresa;
    d.EmpresaAtivaRazao = QStringLiteral("ALFA COMERCIO LTDA");
    d.EmpresaAtivaCNPJ = QStringLiteral("11.222.333/0001-81");
    d.EmpresaAtivaMunicipio = QStringLiteral("CURITIBA");
    d.EmpresaAtivaUF = QStringLiteral("PR");
    return d;
}

// Every file below `pasta`, hidden ones too, in name order: what a download or export left on disk.
inline QStringList arquivosSob(const QString& pasta) {
    QStringList out;
    for (QDirIterator it(pasta, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        out << it.next();
    out.sort();
    return out;
}

// A named part of a window; a missing one fails the test.
template <typename T>
T* filho(const QWidget& janela, const char* nome) {
    T* w = janela.findChild<T*>(QLatin1String(nome));
    EXPECT_NE(w, nullptr) << nome;
    return w;
}

// Waits until the work the window started is over, then lets its results arrive. A result may start
// more work (a rendered document handed to the desktop's opener, a hand-off's end reading the list
// again), which may end before it is looked at: a second round delivers what that work left, and
// rounds go on while delivering results started more work.
inline void concluir(const QObject* janela) {
    for (int rodada = 0; rodada < 2 || tarefasEmAndamentoDe(janela) != 0; ++rodada) {
        ASSERT_TRUE(esperarAte([&] { return tarefasEmAndamentoDe(janela) == 0; }));
        QCoreApplication::processEvents();
    }
}

// Logs in as a demo user (password "demo123") through the login window; true once it is accepted.
inline bool entrarNaDemo(TfrmLogin& login, const QString& email) {
    login.show();
    login.findChild<QLineEdit*>(QStringLiteral("edtEmail"))->setText(email);
    login.findChild<QLineEdit*>(QStringLiteral("edtSenha"))->setText(QStringLiteral("demo123"));
    login.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
    return esperarAte([&] { return login.result() == QDialog::Accepted; });
}

// The main window's set-up for a test: installation and programs both in `pasta`.
inline TfrmPrincipal::Ambiente ambientePrincipal(IDialogos& dialogos, ILancador& lancador,
                                                 const QString& pasta, const QString& chave,
                                                 const TRestServerConfig& servidor) {
    TfrmPrincipal::Ambiente a;
    a.dialogos = &dialogos;
    a.lancador = &lancador;
    a.pastaInstalacao = pasta;
    a.pastaPrograma = pasta;
    a.chaveCifra = chave;
    a.servidor = servidor;
    return a;
}

// Ticks the rows of these ids through the management list's check column.
inline void marcar(TfrmGerenciarDFe& janela, GerenciarModel* modelo, const QList<int>& ids) {
    TFDMemTable& t = janela.notas();
    for (int r = 1; r <= t.RecordCount(); ++r) {
        t.SetRecNo(r);
        if (ids.contains(t.FieldByName(QStringLiteral("NFE_ID"))->AsInteger())) {
            EXPECT_TRUE(modelo->setData(modelo->index(r - 1, 0), Qt::Checked, Qt::CheckStateRole));
        }
    }
}
