#pragma once

#include "AmbienteCadastro.h"
#include "ConfiguracaoComponentes.h"
#include "FiltroGerenciar.h"
#include "GerenciarModel.h"
#include "Manifestacao.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

namespace Ui {
class TfrmGerenciarDFe;
}
class QSortFilterProxyModel;
class QTableView;
class QPlainTextEdit;
class TPerfilUsuario;
class ILancador;
class ImpressaoGerenciar;
class TAbaEventos;
class QPushButton;
class AbaItens;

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

// The DF-e management window: the received NF-e and CT-e of the active company, listed by the
// user's filters, painted by status, and selected for the operations that act on them. Created for
// each opening and shown modally.
class TfrmGerenciarDFe : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGerenciarDFe(AmbienteGerenciar ambiente, QWidget* parent = nullptr);
    ~TfrmGerenciarDFe() override;

    // Prepares the window for the company of the login record and shows it modally; returns when it
    // closes. Throws Exception "Erro. " + the reason when it cannot open.
    void ChamaForm(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil = nullptr);
    // ChamaForm without the modal showing, for those who show the window themselves.
    void preparar(const TDadosBasico& pDadosBasicos, const TPerfilUsuario* perfil = nullptr);

    // The filters as the controls hold them now (UI thread).
    FiltroNFe filtroNFe() const;
    FiltroCTe filtroCTe() const;

    void btnNFeClick();
    void btnCTeClick();
    void btnPesquisaNFeClick();
    void btnPesquisaCTeClick();
    void btnFiltroCTClick();
    void btnFiltroMaisCTClick();
    void cbkTodosClick(bool marcar);
    void btnSairClick();

    // The operations on the selection (manifestation pop-ups) and the manifestation tab.
    void btnConfirmarClick();
    void btnDesconhecerClick();
    void btnOperacaoNaoRealizadaClick();
    void btnConfirmarCTeClick();
    void btnDesacordoClick();
    void btnEnviarOPNFeClick();
    void btnCancelarClick();
    gerenciar::TOperacao iOperacao() const { return FiOperacao; }
    void setIOperacao(gerenciar::TOperacao op) { FiOperacao = op; }
    bool naManifestacao() const;
    // The error text of a document's last send (empty when none).
    QString mensagemErro(int nfeId) const;
    void GridManifestoCellDblClick(const QModelIndex& indice);
    QTableView* gradeManifesto() const;
    QPlainTextEdit* justificativa() const;

    // The event tab and the hand-off to Zededa.
    void btnEventosClick();
    void btnEventoCTeClick();
    void btnVoltarEventosNFeClick();
    void acConsultaEventosExecute();
    bool naAbaEventos() const;
    TAbaEventos* abaEventos() const { return m_abaEventos; }
    bool viewEventosCTe() const { return ViewEventosCTe; }

    // Shows only the selected rows of the list (the operations on a selection use it) or all again.
    void filtrarSelecionados(bool filtrar);

    bool usaCentroCusto() const { return m_usaCentroCusto; }
    const ToastMostrado& ultimoToast() const { return m_toast; }
    GerenciarModel* modeloNFe() const { return m_modeloNFe; }
    GerenciarModel* modeloCTe() const { return m_modeloCTe; }
    QTableView* gradeNFe() const;
    QTableView* gradeCTe() const;
    TFDMemTable& notas() { return tableNotaFiscal; }
    // True on the NF-e list's tab (else the CT-e one).
    bool naListaNFe() const;

    // The items of the NF-e under the list's cursor, in their own tab (uGerenciarDFeItens.cpp).
    void btnItensNFClick();
    AbaItens* abaItens() const { return m_abaItens; }
    bool naAbaItens() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class ImpressaoGerenciar;
    bool getConfigEmpresa();
    void lerConfigEmpresa();
    void carregar(bool nfe);
    void concluirLeitura(bool nfe, TFDMemTable lista, const QString& erro);
    void fecharLista();
    void toast(const QString& texto, QRgb cor);
    void prepararOperacao(gerenciar::TOperacao op);
    // Drops from the selection the documents that already carry the event `iCodigoEvento` (read on
    // a worker) and sets the others waiting to be sent; `concluir` learns whether any was dropped.
    void descartaNotasComEvento(const QString& iCodigoEvento, std::function<void(bool)> concluir);
    void concluirPreparacao(gerenciar::TOperacao op, bool descartou);
    void avisar(const QString& texto, bool emCaixa);
    QList<int> idsSelecionados() const;
    void definirEstado(int nfeId, const QString& estado);
    void recarregarManifesto();
    void concluirEnvio(const QList<int>& ids, const QMap<int, QString>& estados,
                       const QMap<int, QString>& erros, int configuracao);
    void criarEventos();
    void abrirEventos(bool cte);
    void ligarAbaItens();
    void prepararAbaItens();

    std::unique_ptr<Ui::TfrmGerenciarDFe> m_ui;
    AmbienteGerenciar m_ambiente;
    TDadosBasico m_dados;
    bool m_podeEditar = false;
    bool m_usaCentroCusto = false;
    TFDMemTable tableNotaFiscal;
    TFDMemTable tableConfigEmpresa;
    GerenciarModel* m_modeloNFe = nullptr;
    GerenciarModel* m_modeloCTe = nullptr;
    QSortFilterProxyModel* m_proxyNFe = nullptr;
    QSortFilterProxyModel* m_proxyCTe = nullptr;
    ToastMostrado m_toast;
    gerenciar::TOperacao FiOperacao = gerenciar::TOperacao::opConfirmacao;
    TFDMemTableModel* m_modeloManifesto = nullptr;
    // The error list of the last send: one text per failed document.
    QMap<int, QString> cdsMensagemErro;
    QSortFilterProxyModel* m_proxyManifesto = nullptr;
    TAbaEventos* m_abaEventos = nullptr;
    bool ViewEventosCTe = false;
    AbaItens* m_abaItens = nullptr;
};
