/*
 * Lays out and paints the cards of three kinds of list, and reports which part of a card was
 * clicked. sizeHint() fixes the height of a row, paint() divides that rectangle into columns of
 * label and value, and editorEvent() turns a mouse release into the clicado signal. Painting and
 * clicking both take the places of the clickable parts from retangulo(), so a part moved there
 * moves for both. Header rows take a separate path: they are lower, show a single text and send no
 * click signal.
 */
#include "EdocumentosDelegate.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

using Lista = EdocumentosModel::Lista;

const QColor corPendente = QColor::fromRgba(0xFFEE7F08);
const QColor corRecebido = QColor::fromRgba(0xFF0D9408);
const QColor corFalha = QColor::fromRgba(0xFFD32F2F);
const QColor corRotulo(110, 110, 110);

// The drawing code divides these heights: a lot's 84 less 16 of margin gives two lines of 34, and
// each line is halved again for label and value.
int altura(Lista lista) {
    switch (lista) {
    case Lista::Lotes:
        return 84;
    case Lista::ArquivosLote:
        return 56;
    case Lista::Envio:
        return 48;
    }
    return 48;
}

// A value that is not a date is shown as it came. A null one gives an empty text, which paint()
// uses to leave out the receipt date.
QString dataHora(const QVariant& v) {
    const QDateTime d = v.toDateTime();
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : v.toString();
}

// A sheet with a folded corner: the receipt and view pictures.
void folha(QPainter* p, const QRect& r, const QColor& cor) {
    // In a 48 by 48 rectangle the sheet is 30 wide and 44 high, with a fold of 10. The three lines
    // then lie 16, 23 and 30 below its top.
    const QRect f = r.adjusted(r.width() / 5, 2, -r.width() / 5, -2);
    QPainterPath caminho;
    const int dobra = f.width() / 3;
    caminho.moveTo(f.topLeft());
    caminho.lineTo(f.right() - dobra, f.top());
    caminho.lineTo(f.right(), f.top() + dobra);
    caminho.lineTo(f.bottomRight());
    caminho.lineTo(f.bottomLeft());
    caminho.closeSubpath();
    p->setPen(QPen(cor, 2));
    p->setBrush(Qt::white);
    p->drawPath(caminho);
    for (int i = 1; i <= 3; ++i) {
        const int y = f.top() + dobra + i * (f.height() - dobra) / 5;
        p->drawLine(f.left() + 4, y, f.right() - 4, y);
    }
}

// The state pictures: a filled circle, with a tick when done and a cross when failed.
void sinal(QPainter* p, const QRect& r, const QColor& cor, QChar marca) {
    p->setPen(Qt::NoPen);
    p->setBrush(cor);
    p->drawEllipse(r);
    p->setPen(QPen(Qt::white, 2));
    // The mark keeps a quarter of the size free on each side: in a circle of 18 that is 4, which
    // leaves a square of 10.
    const QRect m = r.adjusted(r.width() / 4, r.height() / 4, -r.width() / 4, -r.height() / 4);
    if (marca == u'v') {
        p->drawLine(m.left(), m.center().y(), m.center().x(), m.bottom());
        p->drawLine(m.center().x(), m.bottom(), m.right(), m.top());
    } else if (marca == u'x') {
        p->drawLine(m.topLeft(), m.bottomRight());
        p->drawLine(m.topRight(), m.bottomLeft());
    } else {
        // Any other mark, such as the 'p' that paint() passes, becomes two strokes from the
        // centre, one up and one to the right, like the hands of a clock.
        p->drawLine(m.center().x(), m.top(), m.center().x(), m.center().y());
        p->drawLine(m.center().x(), m.center().y(), m.right(), m.center().y());
    }
}

// Draws the label in the upper half and the value in bold in the lower half. The bold font is set
// before the value is measured, so the shortening fits the text as drawn. The font ends up normal
// again, because the next call continues with the same painter.
void rotuloValor(QPainter* p, const QRect& r, const QString& rotulo, const QString& valor) {
    p->setPen(corRotulo);
    QFont f = p->font();
    f.setBold(false);
    p->setFont(f);
    p->drawText(r.adjusted(0, 0, 0, -r.height() / 2), Qt::AlignLeft | Qt::AlignBottom, rotulo);
    f.setBold(true);
    p->setFont(f);
    p->setPen(Qt::black);
    p->drawText(r.adjusted(0, r.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                p->fontMetrics().elidedText(valor, Qt::ElideRight, r.width()));
    f.setBold(false);
    p->setFont(f);
}

} // namespace

EdocumentosDelegate::EdocumentosDelegate(EdocumentosModel::Lista lista, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_lista(lista) {}

// A part that the list does not have gives an empty rectangle. It contains no point, so regiaoEm()
// can try the same parts for each list.
QRect EdocumentosDelegate::retangulo(EdocumentosModel::Lista lista, const QRect& item, Regiao regiao) {
    switch (regiao) {
    case Regiao::Recibo:
        return lista == Lista::Lotes ? QRect(item.left() + 10, item.center().y() - 24, 48, 48) : QRect();
    case Regiao::Acessorio:
        return lista == Lista::Lotes ? QRect(item.right() - 44, item.top(), 44, item.height()) : QRect();
    case Regiao::VisualizaDoc:
        return lista == Lista::ArquivosLote ? QRect(item.right() - 54, item.center().y() - 20, 40, 40)
                                            : QRect();
    case Regiao::Item:
        return item;
    case Regiao::Nenhuma:
        break;
    }
    return QRect();
}

EdocumentosDelegate::Regiao EdocumentosDelegate::regiaoEm(EdocumentosModel::Lista lista, const QRect& item,
                                                          const QPoint& ponto) {
    // The small parts are tried before the whole item, because they lie inside it and would
    // otherwise be reported as Item.
    for (const Regiao r : {Regiao::Recibo, Regiao::Acessorio, Regiao::VisualizaDoc})
        if (retangulo(lista, item, r).contains(ponto))
            return r;
    return item.contains(ponto) ? Regiao::Item : Regiao::Nenhuma;
}

QSize EdocumentosDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Must use the same header test as paint(), or a header would get the height of a card.
    const int h = index.data(EdocumentosModel::CabecalhoRole).toBool() ? 28 : altura(m_lista);
    return {std::max(option.rect.width(), 200), h};
}

bool EdocumentosDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only a left release on a row that is not a header is reported, and returning true ends its
    // handling here. Everything else goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease &&
        !index.data(EdocumentosModel::CabecalhoRole).toBool()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            Q_EMIT clicado(index, regiaoEm(m_lista, option.rect, mouse->position().toPoint()));
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void EdocumentosDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The helpers change pen, brush and font freely, so the painter's state is saved here. Each
    // way out needs its own restore(), the early return for headers included.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (index.data(EdocumentosModel::CabecalhoRole).toBool()) {
        p->fillRect(r, QColor(226, 232, 240));
        QFont f = p->font();
        f.setBold(true);
        p->setFont(f);
        p->setPen(QColor(40, 60, 90));
        p->drawText(r.adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        p->restore();
        return;
    }
    const QVariantMap c = index.data(EdocumentosModel::CamposRole).toMap();
    // Only the background uses this smaller rectangle. The contents are placed from r, the full
    // item, because clicks are tested against the full item too.
    const QRect cartao = r.adjusted(6, 3, -6, -3);
    p->setPen(QColor(215, 219, 226));
    p->setBrush(option.state & QStyle::State_Selected ? QColor(232, 241, 253) : QColor(Qt::white));
    p->drawRoundedRect(cartao, 6, 6);

    switch (m_lista) {
    case Lista::Lotes: {
        folha(p, retangulo(m_lista, r, Regiao::Recibo), QColor(40, 90, 160));
        const QRect acessorio = retangulo(m_lista, r, Regiao::Acessorio);
        p->setPen(QPen(QColor(120, 120, 120), 2));
        const QPoint m = acessorio.center();
        // Two strokes form an arrow head pointing right, in the middle of the strip.
        p->drawLine(m.x() - 5, m.y() - 8, m.x() + 3, m.y());
        p->drawLine(m.x() + 3, m.y(), m.x() - 5, m.y() + 8);
        const int x0 = r.left() + 72;
        // The space between receipt and accessory is split 2, 1, 2. An item 800 wide starting at 0
        // has its accessory at 755, so a fifth is (755 - 72) / 5 = 136 and the columns start at
        // 72, 344 and 480. The 8 taken off each width keeps neighbours apart.
        const int largura = (acessorio.left() - x0) / 5;
        // This is the top of the first line; the second starts h further down. In an item 84 high
        // they begin at 8 and 42.
        const int meio = r.top() + 8;
        const int h = (r.height() - 16) / 2;
        rotuloValor(p, QRect(x0, meio, largura * 2 - 8, h), QStringLiteral("Protocolo"),
                    c.value(QStringLiteral("LTSDOC_FK_PROTOCOLO")).toString());
        rotuloValor(p, QRect(x0 + largura * 2, meio, largura - 8, h), QStringLiteral("Data do Envio"),
                    dataHora(c.value(QStringLiteral("LTSDOC_DATA_POSTAGEM"))));
        rotuloValor(p, QRect(x0 + largura * 3, meio, largura * 2 - 8, h), QStringLiteral("Enviado por:"),
                    c.value(QStringLiteral("LTSDOC_NOME_USU_TARV")).toString());
        const QString recebidoPor = c.value(QStringLiteral("LTSDOC_USU_VESK")).toString();
        const QString recebidoEm = dataHora(c.value(QStringLiteral("LTSDOC_DATA_RECEBIMENTO")));
        // Who received the lot and when are each drawn only if filled in, right below the sender
        // and the sending date.
        if (!recebidoPor.isEmpty())
            rotuloValor(p, QRect(x0 + largura * 3, meio + h, largura * 2 - 8, h),
                        QStringLiteral("Recebido por:"), recebidoPor);
        if (!recebidoEm.isEmpty())
            rotuloValor(p, QRect(x0 + largura * 2, meio + h, largura - 8, h),
                        QStringLiteral("Data do Recebimento"), recebidoEm);
        const QString situacao = c.value(QStringLiteral("LTSDOC_SITUACAO")).toString();
        // Any other state leaves this corner of the card empty.
        if (situacao == QLatin1String("P") || situacao == QLatin1String("R")) {
            const bool recebido = situacao == QLatin1String("R");
            const QColor cor = recebido ? corRecebido : corPendente;
            // Centres the circle in the second line: (34 - 18) / 2 leaves 8 above and below.
            const QRect img(x0, meio + h + (h - 18) / 2, 18, 18);
            sinal(p, img, cor, recebido ? u'v' : u'p');
            QFont f = p->font();
            f.setBold(true);
            p->setFont(f);
            p->setPen(cor);
            p->drawText(QRect(img.right() + 6, meio + h, largura * 2, h), Qt::AlignLeft | Qt::AlignVCenter,
                        recebido ? QStringLiteral("RECEBIDO") : QStringLiteral("PENDENTE"));
        }
        break;
    }
    case Lista::ArquivosLote: {
        const QRect ver = retangulo(m_lista, r, Regiao::VisualizaDoc);
        folha(p, ver, QColor(40, 90, 160));
        const int x0 = r.left() + 16;
        // Six parts here: three for the name, one for the type, two for the receiver.
        const int largura = (ver.left() - x0) / 6;
        // Only the top and height of this rectangle are used, so its width can stay 0.
        const QRect faixa(x0, r.top() + 6, 0, r.height() - 12);
        rotuloValor(p, QRect(x0, faixa.top(), largura * 3 - 8, faixa.height()), QStringLiteral("Arquivo"),
                    c.value(QStringLiteral("ARQ_NOME_ARQUIVO")).toString());
        rotuloValor(p, QRect(x0 + largura * 3, faixa.top(), largura - 8, faixa.height()),
                    QStringLiteral("Tipo"), c.value(QStringLiteral("ARQ_EXT_ARQUIVO")).toString());
        const QString recebidoPor = c.value(QStringLiteral("ARQ_USUARIO_VESK")).toString();
        if (!recebidoPor.isEmpty())
            rotuloValor(p, QRect(x0 + largura * 4, faixa.top(), largura * 2 - 8, faixa.height()),
                        QStringLiteral("Recebido por: "), recebidoPor);
        break;
    }
    case Lista::Envio: {
        const QString situacao = c.value(QStringLiteral("Situacao")).toString();
        const QRect img(r.left() + 16, r.center().y() - 10, 20, 20);
        // Here each state other than "C" and "F" is drawn as pending, an empty one included,
        // unlike the lots above.
        if (situacao == QLatin1String("C"))
            sinal(p, img, corRecebido, u'v');
        else if (situacao == QLatin1String("F"))
            sinal(p, img, corFalha, u'x');
        else
            sinal(p, img, corPendente, u'p');
        const int x0 = img.right() + 16;
        // Four parts go to the file name and one to the type. In an item 600 wide starting at 0
        // the text begins at 51, a part is (599 - 16 - 51) / 5 = 106, and the type starts at 475.
        const int largura = (r.right() - 16 - x0) / 5;
        rotuloValor(p, QRect(x0, r.top() + 4, largura * 4 - 8, r.height() - 8), QStringLiteral("Arquivo"),
                    c.value(QStringLiteral("NomeArquivo")).toString());
        rotuloValor(p, QRect(x0 + largura * 4, r.top() + 4, largura - 8, r.height() - 8),
                    QStringLiteral("Tipo"), c.value(QStringLiteral("ExtensaoArquivo")).toString());
        break;
    }
    }
    p->restore();
}
