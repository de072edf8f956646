#pragma once

#include "ContextoItens.h"
#include "Decimal.h"
#include "ItensNF.h"
#include "TFDMemTable.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class PopupCentroCusto;
}
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;

// One cost-centre share of an item, entered over the item editor: the company's active cost
// centres, the amount (a value or a percentage, never beyond what is free), and a page to register
// a new cost centre. Closes after each save; the editor reloads its list then.
class PopupCentroCusto : public QDialog {
    Q_OBJECT
public:
    struct Item {
        qint64 id = 0;
        QString fornecedor;
        QString codigo;
        QString descricao;
    };

    // `centros` as getCentroCusto read them; `abertura` as computed from the item's shares.
    PopupCentroCusto(ContextoItens contexto, Item item, itens::Abertura abertura, TFDMemTable centros,
                     QWidget* parent);
    ~PopupCentroCusto() override;

    // Called after a save was tried (written or not), before the pop-up closes.
    std::function<void()> aoGravar;

    void btnSalvaCentroCustoClick();
    void btnCancelaEditCentroCustoClick();
    void btnFechaPopupCentroCustoItemClick();
    void btnAddCentroCustoClick();
    void Rectangle28Click();
    void Rectangle29Click();

    const Decimal& valorRestanteCentroCusto() const { return m_abertura.livre; }
    bool noCadastro() const;
    QComboBox* centros() const;
    QDoubleSpinBox* valor() const;
    QLineEdit* codigo() const;
    QLineEdit* nome() const;

private:
    void preencherCentros(TFDMemTable centros);

    std::unique_ptr<Ui::PopupCentroCusto> m_ui;
    ContextoItens m_contexto;
    Item m_item;
    itens::Abertura m_abertura;
    TFDMemTable tableCentroCusto;
};
