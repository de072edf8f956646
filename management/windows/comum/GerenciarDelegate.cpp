/*
 * Draws a grid cell that carries a picture as an empty styled cell with the picture on top, and
 * hands a cell with neither picture nor decoration to the standard painting.
 */
#include "GerenciarDelegate.h"

#include "GerenciarModel.h"

#include <QApplication>
#include <QPainter>

void GerenciarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const QVariant imagem = index.data(PapelGerenciar::Imagem);
    if (!imagem.isValid() && index.data(Qt::DecorationRole).isNull()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The background and selection as for any cell, then the picture alone.
    QStyleOptionViewItem fundo = option;
    initStyleOption(&fundo, index);
    fundo.text.clear();
    fundo.icon = QIcon();
    fundo.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* w = option.widget;
    QStyle* estilo = w ? w->style() : QApplication::style();
    estilo->drawControl(QStyle::CE_ItemViewItem, &fundo, painter, w);
    if (!imagem.isValid())
        return;
    constexpr int lado = 18;
    // The added 1 makes up for center() rounding down: in a cell 40 wide starting at 0 the centre
    // is 19, so the picture starts at 11 and leaves 11 free on both sides.
    const QRect alvo(option.rect.center().x() - lado / 2 + 1, option.rect.center().y() - lado / 2 + 1, lado,
                     lado);
    painter->drawPixmap(alvo, ImagensGerenciar::imagem(imagem.toInt(), lado));
}
