#pragma once

#include "Dialogos.h"
#include "Rest.Conexao.Tarvelin.h"

#include <QDateTime>
#include <QRgb>

#include <functional>

// What a registration window needs from the program around it: the dialogs, the application
// server, and the clock that stamps saved rows.
struct AmbienteCadastro {
    IDialogos* dialogos = nullptr;
    TRestServerConfig servidor;
    std::function<QDateTime()> agora = [] { return QDateTime::currentDateTime(); };
};

// The last toast a window showed, for those who read it back.
struct ToastMostrado {
    QString texto;
    QRgb cor = 0;
};
