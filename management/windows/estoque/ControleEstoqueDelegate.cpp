/*
 * Draws each row of the stock list by hand and turns a left-button release on a row into a signal
 * that tells whether it fell on the round arrow at the right end. Painting and mouse handling both
 * take the arrow's place from acessorio, so the spot drawn and the spot that reacts stay the same.
 * The values come through the index under the roles CampoRole + i, in the order of campos().
 */
#include "ControleEstoqueDelegate.h"

#include "ControleEstoqueModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// For an item 400 wide and 55 high at 0,0, right() is 399 and the centre row 27, so the square
// starts at 363,14.
QRect ControleEstoqueDelegate::acessorio(const QRect& item) {
    const int lado = 26;
    return QRect(item.right() - lado - 10, item.center().y() - lado / 2, lado, lado);
}

QSize ControleEstoqueDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: the list stretches its rows to its viewport. The width the row was
    // measured at is the viewport's before the vertical scroll bar took its room, and would leave
    // a sideways scroll of that much, hiding the row's stripe.
    return QSize(0, altura);
}

void ControleEstoqueDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    p->save();
    const QRect r = option.rect;
    p->fillRect(r, index.row() % 2 ? QColor(0xF2, 0xF5, 0xF8) : QColor(Qt::white));
    if (option.state & QStyle::State_Selected)
        p->fillRect(r, QColor(0xDD, 0xEB, 0xF9));
    p->fillRect(QRect(r.left(), r.top() + 4, 5, r.height() - 8), QColor(0x0C, 0x77, 0xDB));
    QFont fonte = option.font;
    fonte.setPointSizeF(8);
    p->setFont(fonte);
    const int linha = QFontMetrics(fonte).height();
    const QRect a = acessorio(r);
    // The 24 is the 14 before the left column, the 8 between the columns and 2 to spare: with the
    // arrow at 363, (363 - 24) / 2 gives 169, so the columns start at 14 and 191.
    const int largura = (a.left() - r.left() - 24) / 2;
    const QList<ControleEstoqueModel::Campo>& campos = ControleEstoqueModel::campos();
    int fornecedor = 0, interno = 0;
    for (int i = 0; i < campos.size(); ++i) {
        const ControleEstoqueModel::Campo& c = campos[i];
        // Each side counts its own lines, so field 4, the first internal one, starts again at the
        // top of the right column.
        const int ordem = c.fornecedor ? fornecedor++ : interno++;
        const int x = r.left() + 14 + (c.fornecedor ? 0 : largura + 8);
        const int y = r.top() + 2 + ordem * linha;
        const QString rotulo = c.rotulo.trimmed() + QStringLiteral(": ");
        p->setPen(c.cor);
        p->drawText(QRect(x, y, largura, linha), Qt::AlignLeft | Qt::AlignVCenter, rotulo);
        const int w = QFontMetrics(fonte).horizontalAdvance(rotulo);
        p->setPen(ControleEstoqueModel::corValor());
        const QString valor = index.data(ControleEstoqueModel::CampoRole + i).toString();
        p->drawText(QRect(x + w, y, largura - w, linha), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(fonte).elidedText(valor, Qt::ElideRight, largura - w));
    }
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0x0C, 0x77, 0xDB));
    p->drawEllipse(a);
    QPen seta(Qt::white, 2.5);
    p->setPen(seta);
    const QPoint c = a.center();
    p->drawPolyline(QList<QPoint>{c + QPoint(-3, -6), c + QPoint(3, 0), c + QPoint(-3, 6)});
    p->restore();
}

bool ControleEstoqueDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                          const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton) {
            // False leaves the release to the view's own handling as well.
            Q_EMIT clicado(index.row(), acessorio(option.rect).contains(m->position().toPoint()));
            return false;
        }
    }
    return false;
}
