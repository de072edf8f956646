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
