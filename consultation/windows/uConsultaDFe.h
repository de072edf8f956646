#pragma once

#include "ConsultaDFe.h"
#include "Dialogos.h"
#include "cDadosBasicos.h"
#include "cPerfilUsuario.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TfrmConsultaDFe;
}
class TPopDownload;

// The DF-e consultation window: starts a run of the consultation for the active company, shows its
// log and progress live and lets the user interrupt it. Created once by the main window and kept;
// closing hides it, and a run goes on meanwhile.
class TfrmConsultaDFe : public QWidget, private IPerguntasConsulta, private IAcompanhamentoConsulta {
    Q_OBJECT
public:
    struct Ambiente {
        IDialogos* dialogos = nullptr;
        // The run's surroundings; the window answers its questions and watches its progress.
        TConsultaDFe::Ambiente consulta;
        // Called when the window closes: the main window's dashboard starts again unless it runs.
        std::function<void()> aoFechar;
        // The program's clock; empty: the system's (or the run's own `relogio`).
        std::function<QDateTime()> agora;
    };

    explicit TfrmConsultaDFe(Ambiente ambiente, QWidget* parent = nullptr);
    ~TfrmConsultaDFe() override;

    // Opens the window for a login record (not modal); answers false. Throws Exception "Erro. " +
    // the reason when it cannot open.
    bool ChamaForm(const TDadosBasico& dados, const TPerfilUsuario* perfil);
    // The main window activated a company: the log of the earlier one goes, and the window works for
    // the new one unless a run goes on.
    void empresaAtivada(const TDadosBasico& dados);
    void setCopyright(const QString& texto);

    void btnConsultarDFeClick();
    void btnInterromperClick();
    void btnSairClick();
    void btnDownloadClick();
    // The buttons of the download popup.
    void SaveDownXMLClick();
    void CancelDownXMLClick();
    // The download popup, once opened.
    TPopDownload* popDownload() const { return m_popDownload; }
    void Timer1Timer();

    TConsultaDFe& consulta() { return *m_consulta; }
    // What the window shows, for tests and accessibility.
    QString textoMemo() const;
    bool timerAtivo() const { return Timer1.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void FormShow();
    void limparMemo();
    void mostrarEmpresa();
    void habilitarInicio();

    // IPerguntasConsulta: asked on the user-interface thread.
    void informar(const QString& mensagem) override;
    std::optional<QString> pedirTexto(const QString& titulo, const QString& rotulo,
                                      const QString& valorInicial) override;
    // IAcompanhamentoConsulta: called by the worker.
    void progresso(int valor, int maximo) override;
    void consultaEncerrada(bool concluida) override;

    std::unique_ptr<Ui::TfrmConsultaDFe> m_ui;
    Ambiente m_ambiente;
    class Relogio : public IRelogioConsulta {
    public:
        explicit Relogio(std::function<QDateTime()> f)
            : m_agora(std::move(f)) {}
        QDateTime agora() const override { return m_agora(); }

    private:
        std::function<QDateTime()> m_agora;
    };
    std::unique_ptr<Relogio> m_relogio;
    std::unique_ptr<TConsultaDFe> m_consulta;
    QTimer Timer1;
    TPopDownload* m_popDownload = nullptr;
    // How much of the log the memo already shows: each tick adds only what came after.
    qsizetype m_mostrado = 0;
    bool m_podeEditar = false;
    // Set while the window is destroyed: the run's end then shows nothing.
    bool m_destruindo = false;
    QPointer<TfrmConsultaDFe> m_eu;
};
