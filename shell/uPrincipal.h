#pragma once

#include "AcessoBlocos.h"
#include "Dialogos.h"
#include "EmpresasUsuario.h"
#include "FabricaJanelas.h"
#include "Lancador.h"
#include "PainelInformacoes.h"
#include "cDadosBasicos.h"
#include "cPerfilUsuario.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPoint>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TfrmPrincipal;
}
class QToolButton;
class TfrmConsultaDFe;
class TFrameNotasPendentes;
class TLoadingPanel;

// The main window: the login gate, the company list and activation, the dashboard, and the tiles
// that open every other window (through FabricaJanelas) after their rights checks.
class TfrmPrincipal : public QMainWindow {
    Q_OBJECT
public:
    using Bloco = ::Bloco;
    static constexpr int blocos = 11;
    static const QString versao;

    struct Ambiente {
        IDialogos* dialogos = nullptr;
        ILancador* lancador = nullptr;
        QString pastaInstalacao;
        QString chaveCifra;
        std::function<QDateTime()> agora = [] { return QDateTime::currentDateTime(); };
        TRestServerConfig servidor;
        // Where the programs lie, for the update and its backups (the data folder when empty).
        QString pastaPrograma;
        // The publisher's public key and the unpacked-size bound of an update package.
        QString chavePublicaAtualizacao;
        qint64 limiteAtualizacaoBytes = 512LL * 1024 * 1024;
        // The program "Suporte remoto" starts (the installation's setting); a relative path is taken
        // from the programs' folder. Empty: the installation's default.
        QString programaSuporteRemoto;
        // One of the six slices of the dashboard loop's rest between rounds.
        int fatiaEsperaPainelMs = 3000;
    };

    // `janelas`: the seams of the windows the tiles open.
    explicit TfrmPrincipal(Ambiente ambiente, FabricaJanelas::Ambiente janelas = {},
                           QWidget* parent = nullptr);
    ~TfrmPrincipal() override;

    // Start-up: shows the login window; false when nobody logged in (the program then ends).
    bool FormCreate();
    // What follows a login: the version check of the server, then the first showing's work.
    void aposLogin(std::unique_ptr<TDadosBasico> dados, const QByteArray& foto = {});

    // A tile's click: its checks (AcessoBlocos), then its window. A refusal is shown as an error.
    void clicarBloco(Bloco bloco);
    QToolButton* botao(Bloco bloco) const;

    // Activates the company of `id` as the side list does (on a worker); false when refused at once.
    // The session changes only when the activation succeeds.
    bool ativarEmpresaDaLista(const QString& id);
    void MultiView1Shown();
    void Text1Click();
    void btnSairClick();
    void imgAjudaClick();
    void imgTeamviewerClick();

    // The dashboard refresh (PainelInformacoes::Laco), started and stopped around the windows that
    // need the server alone. At most one loop runs: a stop wakes it from its rest and waits until it
    // has ended.
    void StartDadosEmpresa();
    void StopDadosEmpresa();
    bool DadosEmpresaAtivo() const { return m_laco.ativo(); }
    // One dashboard pass (PainelInformacoes::Passo): when the Internet answers, the seven reads in
    // parallel and one join, with a spinner on each tile meanwhile.
    void AtualizaPainelInformacoes();
    // A pass unless one is running; its failure is only logged.
    void TimerDadosEmpresaTimer();
    bool painelOcupado() const { return m_passo.ocupado(); }

    // What the dashboard shows, for tests and accessibility.
    QString valorPainel(PainelInformacoes::Tile tile) const;
    QList<TFrameNotasPendentes*> framesPendentes() const;
    bool listaPendentesVisivel() const;
    bool avisoSemPendentesVisivel() const;
    int spinnersNoPainel() const;

    bool ConsultaNotas() const { return m_consultaNotas; }
    void SetConsultaNotas(bool valor) { m_consultaNotas = valor; }
    // Written by the consultation's worker and by the UI thread.
    std::atomic<bool>& flagConsultaNotas() { return m_consultaNotas; }
    bool copiaXmlEmAndamento() const { return m_copiaXml; }
    // The consultation window, once opened (kept until the program ends).
    TfrmConsultaDFe* consultaDFe() const { return m_janelas->consultaDFe(); }

    const TDadosBasico* DadosBasicosPrincipal() const { return m_dados.get(); }
    const TPerfilUsuario* PerfilUsuarioAtivo() const { return m_perfil.get(); }
    QStringList idsEmpresas() const { return m_ids; }
    // True from the login until the company list is shown, and while a company is being activated.
    bool ativando() const { return m_ativando; }

    // The texts shown, for tests and accessibility.
    QString titulo() const;
    QString descricaoEmpresa() const;
    QString avisoCertificado() const;
    QString dataCertificado() const;

    // The dimming rectangle over the window, shown while the system configuration is open.
    bool fundoEscurecido() const;

    // Hidden and shown again (while other windows are open, at a change of user), the window comes
    // back where the user left it.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Shows the login window; true when somebody logged in (the record and the photo are then set).
    bool mostrarLogin();
    void entrar(std::unique_ptr<TDadosBasico> dados, const QByteArray& foto);
    void aposEntrar();
    void FormShow();
    void carregarEmpresas();
    void aplicarAtivacao(EmpresasUsuario::Ativacao&& a);
    // The side list's activation after its worker: the dashboard pass, the supplier-XML copy, then
    // the end (the loop again, the stock window); a failure of either ends it with its message.
    void painelDaAtivacao();
    void copiarXmlFornecedor();
    void concluirAtivacao();
    void falharAtivacao(const QString& falha);
    // One dashboard pass; `depois` follows a pass that read or had nothing to read, `aoFalhar` gets
    // the failure of one that could not read. A pass whose company is no longer the active one when
    // it ends had nothing to read: its figures, or its failure, never reach the tiles.
    void passoDoPainel(std::function<void()> depois, std::function<void(const QString&)> aoFalhar);
    void oferecerAtualizacao(const QString& versaoServidor);
    // Stops this window's workers and waits for them; their completions are dropped.
    void pararTrabalhos();
    void habilitarBlocos(const std::array<bool, blocos>& habilitados);
    void limparSessao();
    // No tile stays highlighted once the pointer has gone to the window it opened.
    void apagarRealceDosBlocos();
    void recusar(const QString& mensagem);
    void abrirJanela(Bloco bloco);
    void versaoDoServidor();
    QString pastaPrograma() const;
    void mostrarValores();
    void aplicarValores(PainelInformacoes::Valores valores);
    void mostrarSpinners();
    void esconderSpinners();
    void destacarPendente(const TFrameNotasPendentes* frame);
    void copiarChave(const QString& chave);
    void excluirPendente(int posicao);

    std::unique_ptr<Ui::TfrmPrincipal> m_ui;
    Ambiente m_ambiente;
    std::array<QToolButton*, blocos> m_blocos{};
    std::unique_ptr<TDadosBasico> m_dados;
    std::unique_ptr<TPerfilUsuario> m_perfil;
    TFDMemTable tbEmpresas;
    QStringList m_ids;
    bool m_logado = false;
    std::atomic<bool> m_consultaNotas{false};
    bool m_copiaXml = false;
    bool m_ativando = false;
    bool m_atualizado = false;

    PainelInformacoes::Laco m_laco;
    PainelInformacoes::Passo m_passo;
    PainelInformacoes::Valores m_valores = PainelInformacoes::Valores::iniciais();
    std::array<std::unique_ptr<TLoadingPanel>, PainelInformacoes::tiles> m_spinners;
    QWidget* m_recFundo = nullptr;
    // Where the window was when it was hidden, until it is shown again.
    std::optional<QPoint> m_lugar;
    // The windows the tiles open; ended first, before anything they call back into.
    std::unique_ptr<FabricaJanelas> m_janelas;
};
