#pragma once

#include "TFDMemTable.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>

// The stock window's list: one row per item without product, each value under a fixed caption.
// The captions and their colours are roles too, so the painting can be checked without pixels.
class ControleEstoqueModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Papel { CampoRole = Qt::UserRole + 1 };

    struct Campo {
        QString nome;
        QString rotulo;
        QColor cor;      // of the caption
        bool fornecedor; // the supplier's side (left) or the internal side (right)
    };
    // The seven values an item shows, in their order; role CampoRole + i gives the value of field i.
    static const QList<Campo>& campos();
    static QColor corValor() { return QColor(0x20, 0x20, 0x20); }

    explicit ControleEstoqueModel(TFDMemTable& tabela, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The table changed as a whole (a refresh) or in one row (a new product shown locally).
    void recarregar();
    void linhaAlterada(int linha);

private:
    TFDMemTable& m_tabela;
};
