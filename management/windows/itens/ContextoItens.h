#pragma once

#include "Dialogos.h"
#include "Rest.Conexao.Tarvelin.h"
#include "cDadosBasicos.h"

#include <QDateTime>
#include <QRgb>
#include <QString>

#include <functional>

class QWidget;

// What the items tab and its pop-ups need from the management window: the dialogs, the server,
// the clock, the login record, the right to edit, and the window's toast (which remembers the last
// one shown).
struct ContextoItens {
    IDialogos* dialogos = nullptr;
    TRestServerConfig servidor;
    std::function<QDateTime()> agora = [] { return QDateTime::currentDateTime(); };
    TDadosBasico dados;
    bool podeEditar = false;
    std::function<void(QWidget* sobre, const QString& texto, QRgb cor)> toast;

    // The ids of the login record as numbers; throw Exception when they are not.
    qint64 empresa() const;
    qint64 usuario() const;
    // An error or refusal in the application's error dialog.
    void erro(QWidget* pai, const QString& texto) const;
    void avisar(QWidget* sobre, const QString& texto, QRgb cor) const;
    // A failed work of `origem`: its cause goes to the log.
    void registrarFalha(const QString& origem, const QString& motivo) const;
};

// The note whose items the tab shows, as the NF-e list holds it.
struct NotaItens {
    qint64 id = 0;
    QString numero;
    QString serie;
    QString chave;
    QString razaoEmit;
    QString cnpjEmit;
};
