#pragma once

#include "AtualizacaoSistema.h"
#include "Dialogos.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmAtualizacao;
}

// The update window: downloads, checks and installs the published package on a worker while it
// shows its progress, then closes itself. The caller reads `atualizado()` afterwards.
class TfrmAtualizacao : public QDialog {
    Q_OBJECT
public:
    struct Ambiente {
        IDialogos* dialogos = nullptr;
        TRestServerConfig servidor;
        AtualizacaoSistema::Configuracao configuracao;
    };

    explicit TfrmAtualizacao(Ambiente ambiente, QWidget* parent = nullptr);
    ~TfrmAtualizacao() override;

    // Set only after the new files are all in place.
    bool atualizado() const { return m_atualizado; }
    QString mensagem() const;

    static QString ObterDiretorioDoDownload(const QString& pastaPrograma);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void concluir(AtualizacaoSistema::Resultado resultado, const QString& motivo);

    std::unique_ptr<Ui::TfrmAtualizacao> m_ui;
    Ambiente m_ambiente;
    bool m_iniciado = false;
    bool m_atualizado = false;
};
