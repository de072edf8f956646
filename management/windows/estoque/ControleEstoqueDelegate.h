#pragma once

#include <QStyledItemDelegate>

// Paints a stock-list item: the bar at the left, the supplier's values under blue captions, the
// internal product's under dark red ones, and the detail accessory at the right end, whose click is
// told apart from a click elsewhere on the item.
class ControleEstoqueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int altura = 55;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where the accessory lies within an item's rectangle.
    static QRect acessorio(const QRect& item);

Q_SIGNALS:
    void clicado(int linha, bool noAcessorio);
};
