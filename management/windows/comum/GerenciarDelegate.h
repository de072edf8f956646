#pragma once

#include <QStyledItemDelegate>

// Paints the management grids from their model's roles: a cell with a picture gets it 18 by 18,
// centred; the other cells their text with the colour, weight and alignment the roles give.
class GerenciarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
