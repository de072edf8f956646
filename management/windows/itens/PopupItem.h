#pragma once

#include "ContextoItens.h"
#include "Decimal.h"
#include "TFDMemTable.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

namespace Ui {
class PopupItem;
}
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QTreeWidget;
class PopupCentroCusto;

// The item editor over the management window: purchase-order number, order item number and use
// type of one item, and the item's cost-centre shares with their add and remove buttons.
class PopupItem : public QDialog {
    Q_OBJECT
public:
    // The item as the items grid holds it.
    struct Item {
        qint64 id = 0;
        qint64 idNFe = 0;
        QString fornecedor;
        QString codProdEmit;
        QString descProdEmit;
        QString prodCodigo;
        QString prodDescricao;
        QString numPed;
        QString numItemPed;
        QString tpDescricao;
        int tipo = 0;
        Decimal total;
    };

    PopupItem(ContextoItens contexto, Item item, QWidget* parent);
    ~PopupItem() override;

    // Reads the use types and the item's shares on a worker, fills the editor and opens it.
    void carregar();

    // After a save: the note's items read again.
    std::function<void(TFDMemTable)> aoGravar;
    // Hides or shows the items grid while a save runs.
    std::function<void(bool)> mostrarGrade;

    void btnGravarItemClick();
    void btnCancelarItemClick();
    void btnAddProdCentroCustoClick();
    void btnDetProdRemoveCentroCustoClick();

    // Where the relation of the item to an internal product puts its action, beside the internal
    // product's labels.
    QHBoxLayout* areaRelacaoProduto() const;
    QPointer<PopupCentroCusto> popupCentroCusto() const { return m_popupCentroCusto; }
    TFDMemTable& cotas() { return tableViewNFProdCentroCusto; }
    QTreeWidget* listaCotas() const;
    QComboBox* tipoItem() const;
    QLineEdit* numPed() const;
    QLineEdit* numItemPed() const;

private:
    void preencher(TFDMemTable tipos, TFDMemTable cotas);
    void mostrarCotas(TFDMemTable cotas);
    void getCentroCustoItem();
    // The share the list points at: its row in the table (1-based), 0 when none.
    int cotaAtual() const;

    std::unique_ptr<Ui::PopupItem> m_ui;
    ContextoItens m_contexto;
    Item m_item;
    TFDMemTable tableTipoItem;
    TFDMemTable tableViewNFProdCentroCusto;
    QPointer<PopupCentroCusto> m_popupCentroCusto;
};
