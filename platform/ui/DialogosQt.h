#pragma once

#include "Dialogos.h"

#include <memory>

class QInputDialog;

// The real dialogs. Asked from a worker thread, each one is shown on the UI thread and the worker
// waits for the answer, since widgets live on the UI thread only.
class DialogosQt : public IDialogos {
public:
    Resposta mensagem(QWidget* pai, TipoMensagem tipo, const QString& texto) override;
    std::optional<QString> entrada(QWidget* pai, const QString& titulo, const QString& rotulo,
                                   const QString& valor) override;
    QString abrirArquivo(QWidget* pai, const QString& titulo, const QString& filtro) override;
    QString escolherPasta(QWidget* pai, const QString& titulo) override;

    // The one-field prompt `entrada` shows, built and sized but not shown: as wide as its title
    // needs beside the window manager's buttons, and as its prompt needs.
    static std::unique_ptr<QInputDialog> dialogoEntrada(QWidget* pai, const QString& titulo,
                                                        const QString& rotulo, const QString& valor);

    // The title each kind of message shows ("Atenção", "Erro", "Informação", "Confirmação").
    static QString titulo(TipoMensagem tipo);
    // Message texts break lines with "\r"; the dialogs break them with "\n".
    static QString comQuebrasDeLinha(const QString& texto);
};
