#pragma once

#include <QString>

#include <optional>

class QWidget;

enum class TipoMensagem { Aviso, Erro, Informacao, Confirmacao };
enum class Resposta { Ok, Sim, Nao, Cancelar };

// The one way windows ask the user something modal, so that a test can answer in the user's place.
class IDialogos {
public:
    virtual ~IDialogos() = default;
    // Warning, error and information have one OK button and answer Ok; a confirmation has Yes and No
    // and answers Sim or Nao.
    virtual Resposta mensagem(QWidget* pai, TipoMensagem tipo, const QString& texto) = 0;
    // One-field input prompt; nullopt when cancelled.
    virtual std::optional<QString> entrada(QWidget* pai, const QString& titulo, const QString& rotulo,
                                           const QString& valor) = 0;
    // File-open dialog; empty when cancelled. `filtro` as in "Certificados (*.pfx *.p12)".
    virtual QString abrirArquivo(QWidget* pai, const QString& titulo, const QString& filtro) = 0;
    // Folder picker; empty when cancelled.
    virtual QString escolherPasta(QWidget* pai, const QString& titulo) = 0;
};

// The real dialogs. Asked from a worker thread, each one is shown on the UI thread and the worker
// waits for the answer, since widgets live on the UI thread only.
class DialogosQt : public IDialogos {
public:
    Resposta mensagem(QWidget* pai, TipoMensagem tipo, const QString& texto) override;
    std::optional<QString> entrada(QWidget* pai, const QString& titulo, const QString& rotulo,
                                   const QString& valor) override;
    QString abrirArquivo(QWidget* pai, const QString& titulo, const QString& filtro) override;
    QString escolherPasta(QWidget* pai, const QString& titulo) override;

    // The title each kind of message shows ("Atenção", "Erro", "Informação", "Confirmação").
    static QString titulo(TipoMensagem tipo);
    // Message texts break lines with "\r"; the dialogs break them with "\n".
    static QString comQuebrasDeLinha(const QString& texto);
};
