#pragma once

#include "TFDMemTableModel.h"

#include <vector>

// The items grid of a received note over its in-memory table: the tick column `selecionar` (the
// only editable one; a change writes the table, an emptied value counts as not ticked), the
// numbers in the firm's formats, and the painting of the supplier's code, the internal product and
// the use type as PapelGerenciar roles.
class ItensModel : public TFDMemTableModel {
    Q_OBJECT
public:
    ItensModel(TFDMemTable& tabela, QList<TFDMemTableColuna> colunas, QObject* parent = nullptr);

    void recarregar();
    bool selecionado(int linha) const;
    // The rows ticked, in list order.
    QList<int> linhasSelecionadas() const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int m_colunaSelecionar = -1;
    std::vector<bool> m_selecao;
};

// The allocation detail under the items grid: every figure with four places.
class DetalheCentroCustoModel : public TFDMemTableModel {
    Q_OBJECT
public:
    using TFDMemTableModel::TFDMemTableModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
