#pragma once

#include "ContextoGerenciar.h"
#include "FiltroGerenciar.h"
#include "Manifestacao.h"
#include "TFDMemTable.h"
#include "cDadosBasicos.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmGerenciarDFe;
}
class QTableView;
class QPlainTextEdit;
class QModelIndex;
class TPerfilUsuario;
class TAbaEventos;
class AbaItens;
class GerenciarModel;
class ListaGerenciar;
class ManifestacaoGerenciar;
class ImpressaoGerenciar;
class EventosGerenciar;
class ItensGerenciar;

// The DF-e management window: the received NF-e and CT-e of the active company, listed by the
// user's filters, painted by status, and selected for the operations that act on them. Created for
// each opening and shown modally. The window opens, closes and switches between its tabs; each of
// its parts is an object of its own that the window owns: the lists (ListaGerenciar), the
// manifestation (ManifestacaoGerenciar), the event lists and Zededa (EventosGerenciar), the items
// (ItensGerenciar) and the prints and downloads (ImpressaoGerenciar).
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

    void btnNFeClick();
    void btnCTeClick();
    void btnSairClick();

    // The lists (ListaGerenciar).
    FiltroNFe filtroNFe() const;
    FiltroCTe filtroCTe() const;
    // The NF-e list (with `iRelatorio`: only its statement, escaped, in `istr`) and the CT-e list;
    // see ListaGerenciar.
    bool getDados(QString& istr, bool iRelatorio);
    bool getDados(bool iCTe);
    void btnPesquisaNFeClick();
    void btnPesquisaCTeClick();
    void btnFiltroCTClick();
    void btnFiltroMaisCTClick();
    void cbkTodosClick(bool marcar);
    // Shows only the selected rows of the list (the operations on a selection use it) or all again.
    void filtrarSelecionados(bool filtrar);
    // Shows only the selected rows; true when some remain.
    bool filtraSelecionadas();
    GerenciarModel* modeloNFe() const;
    GerenciarModel* modeloCTe() const;
    QTableView* gradeNFe() const;
    QTableView* gradeCTe() const;
    TFDMemTable& notas();
    // True on the NF-e list's tab (else the CT-e one).
    bool naListaNFe() const;

    // The operations on the selection (manifestation pop-ups) and the manifestation tab
    // (ManifestacaoGerenciar).
    void btnConfirmarClick();
    void btnDesconhecerClick();
    void btnOperacaoNaoRealizadaClick();
    void btnConfirmarCTeClick();
    void btnDesacordoClick();
    void btnEnviarOPNFeClick();
    void btnCancelarClick();
    gerenciar::TOperacao iOperacao() const;
    void setIOperacao(gerenciar::TOperacao op);
    bool naManifestacao() const;
    // The error text of a document's last send (empty when none).
    QString mensagemErro(int nfeId) const;
    void GridManifestoCellDblClick(const QModelIndex& indice);
    QTableView* gradeManifesto() const;
    QPlainTextEdit* justificativa() const;

    // The event tab and the hand-off to Zededa (EventosGerenciar).
    void btnEventosClick();
    void btnEventoCTeClick();
    void btnVoltarEventosNFeClick();
    void acConsultaEventosExecute();
    bool naAbaEventos() const;
    TAbaEventos* abaEventos() const;
    bool viewEventosCTe() const;

    // The items of the NF-e under the list's cursor, in their own tab (ItensGerenciar).
    void btnItensNFClick();
    AbaItens* abaItens() const;
    bool naAbaItens() const;

    bool usaCentroCusto() const { return m_usaCentroCusto; }
    const ToastMostrado& ultimoToast() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool getConfigEmpresa();

    std::unique_ptr<Ui::TfrmGerenciarDFe> m_ui;
    ContextoGerenciar m_contexto;
    bool m_usaCentroCusto = false;
    TFDMemTable tableConfigEmpresa;
    // The parts, destroyed before the context they share.
    std::unique_ptr<ListaGerenciar> m_lista;
    std::unique_ptr<ManifestacaoGerenciar> m_manifestacao;
    std::unique_ptr<ImpressaoGerenciar> m_impressao;
    std::unique_ptr<EventosGerenciar> m_eventos;
    std::unique_ptr<ItensGerenciar> m_itens;
};
