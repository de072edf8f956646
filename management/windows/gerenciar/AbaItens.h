#pragma once

#include "ContextoItens.h"
#include "TFDMemTable.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class AbaItens;
}
class QTableView;
class ItensModel;
class DetalheCentroCustoModel;
class PopupItem;
class PopupCfop;
class PopupTipoItem;

// The items tab of the management window: the items of one received note, the allocation detail
// of the current item, and the operations on them (item editor, purchase order and use type for all
// items, the CFOP list). The editor is where the relation of an item to an internal product is
// reached (PopupItem::areaRelacaoProduto).
class AbaItens : public QWidget {
    Q_OBJECT
public:
    // `janela` is the window the loading overlay and the toasts cover.
    AbaItens(QWidget* janela, QWidget* parent = nullptr);
    ~AbaItens() override;

    void preparar(ContextoItens contexto);

    // What the window does around the tab: enable its menu and exit button, show this tab, go back
    // to the NF-e list.
    std::function<void(bool)> habilitarMenu;
    std::function<void()> mostrar;
    std::function<void()> voltar;

    // Loads the items of the note and shows the tab; a note without items stays on the list.
    void btnItensNFClick(const NotaItens& nota);
    void gridItensNFeSelChanged();
    void btnEditarDadosItensClick();
    void btnInfoPedCompraClick();
    void btnInformaTipoItemClick();
    void btnGravaTipoItemTodosProdutosClick();
    void btnCFOPNaoPermiteAlteracaoClick();
    void Rectangle7Click();

    TFDMemTable& itens() { return tableViewNFProduto; }
    ItensModel* modelo() const { return m_modelo; }
    QTableView* grade() const;
    QTableView* detalhe() const;
    bool detalheVisivel() const;
    const NotaItens& nota() const { return m_nota; }
    QPointer<PopupItem> editor() const { return m_editor; }
    QPointer<PopupTipoItem> popupTipoItem() const { return m_popupTipoItem; }
    QPointer<PopupCfop> popupCfop() const { return m_popupCfop; }

private:
    void mostrarItens(TFDMemTable lista);
    // The row of the items table under the grid's cursor (1-based), 0 when none.
    int linhaAtual() const;

    std::unique_ptr<Ui::AbaItens> m_ui;
    QWidget* m_janela;
    ContextoItens m_contexto;
    NotaItens m_nota;
    TFDMemTable tableViewNFProduto;
    TFDMemTable tableExibeCentroCusto;
    TFDMemTable tableTipoItem;
    ItensModel* m_modelo = nullptr;
    DetalheCentroCustoModel* m_modeloDetalhe = nullptr;
    QPointer<PopupItem> m_editor;
    QPointer<PopupTipoItem> m_popupTipoItem;
    QPointer<PopupCfop> m_popupCfop;
    // Counts the detail reads, so that only the last one asked shows.
    int m_leituraDetalhe = 0;
};
