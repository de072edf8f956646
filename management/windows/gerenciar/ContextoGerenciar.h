#pragma once

#include "AmbienteCadastro.h"
#include "ConfiguracaoComponentes.h"
#include "cDadosBasicos.h"

#include <QDateTime>
#include <QPointer>
#include <QRgb>
#include <QStringList>

#include <functional>

namespace Ui {
class TfrmGerenciarDFe;
}
class QDialog;
class ILancador;

// What the management window needs from the program around it.
struct AmbienteGerenciar {
    IDialogos* dialogos = nullptr;
    TRestServerConfig servidor;
    std::function<QDateTime()> agora = [] { return QDateTime::currentDateTime(); };
    // The companies whose lists start on 01/01/2023 (installation setting).
    QStringList empresasDesde2023{QStringLiteral("61"), QStringLiteral("63")};
    // The main window, hidden while this one is open.
    QPointer<QWidget> principal;
    // Prints, downloads and Zededa: the desktop's opener (it also starts Zededa and waits for it),
    // the documents base address of the application server (ending with "/") and the data
    // folder, under which reports in Excel are kept.
    ILancador* lancador = nullptr;
    QString baseDocumentos;
    QString pastaDados;
    // What the sending of events sets the fiscal components up from (its server is `servidor`);
    // its program folder is also where Zededa is started from.
    ConfiguracaoComponentes::Origem componentes;
};

// What every part of the management window shares: the window itself (its form, the owner of its
// workers and what the overlay and the messages cover), the program around it, the login record and
// the right to edit of the current opening, and the window's toast.
class ContextoGerenciar {
public:
    ContextoGerenciar(QDialog& janela, Ui::TfrmGerenciarDFe& ui, AmbienteGerenciar ambiente)
        : janela(janela)
        , ui(ui)
        , ambiente(std::move(ambiente)) {}

    QDialog& janela;
    Ui::TfrmGerenciarDFe& ui;
    const AmbienteGerenciar ambiente;
    TDadosBasico dados;
    bool podeEditar = false;

    // A toast at the bottom of `sobre` (the window when none), 5 seconds; the last one is kept.
    void toast(const QString& texto, QRgb cor, QWidget* sobre = nullptr);
    const ToastMostrado& ultimoToast() const { return m_toast; }
    // A failed work of `origem`: its cause goes to the log.
    void registrarErro(const QString& origem, const QString& motivo) const;

private:
    ToastMostrado m_toast;
};
