#include "LoadingToast.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int tamanhoFonteMensagem = 13;
// The bar has always been shown by an animation that runs opacity 0 → 3 over half the time, then
// back, with the visible opacity capped at 1: fully shown from one sixth to five sixths of the time.
constexpr qreal fimEntrada = 1.0 / 6.0;
constexpr qreal inicioSaida = 5.0 / 6.0;
// The step of the search for a place of the bar that covers nothing the user may click.
constexpr int passoBusca = 4;

// What the bar must leave uncovered, from the most to the least it can do with.
enum class Evitar { ControlesETextos, Controles, Botoes };

// The part of a list that holds something: its header and the rows it shows; below its last row a
// list is empty room.
QRect linhasDe(const QAbstractItemView* lista, const QWidget* janela) {
    const QAbstractItemModel* modelo = lista->model();
    const QWidget* vista = lista->viewport();
    int fim = 0;
    if (modelo && modelo->rowCount() > 0) {
        fim = vista->height();
        for (int c = 0; c < modelo->columnCount(); ++c) {
            const QRect ultima = lista->visualRect(modelo->index(modelo->rowCount() - 1, c));
            if (ultima.isValid()) {
                fim = std::clamp(ultima.bottom() + 1, 0, vista->height());
                break;
            }
        }
    }
    const QPoint topo = lista->mapTo(janela, QPoint(0, 0));
    return QRect(topo, QSize(lista->width(), vista->mapTo(lista, QPoint(0, fim)).y()));
}

// Whether the bar at `r` of `janela` would cover something of it that `evitar` names.
bool cobre(const QWidget* janela, const QWidget* barra, const QRect& r, Evitar evitar) {
    for (const QWidget* w : janela->findChildren<QWidget*>()) {
        if (w == barra || barra->isAncestorOf(w) || !w->isVisible())
            continue;
        const bool botao = qobject_cast<const QAbstractButton*>(w);
        const bool campo = qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
                           qobject_cast<const QAbstractSpinBox*>(w);
        // A legend's text and its picture, and a list's rows, are what the user reads.
        const auto* rotulo = qobject_cast<const QLabel*>(w);
        const bool texto = rotulo && (!rotulo->text().isEmpty() || !rotulo->pixmap().isNull());
        if (const auto* lista = qobject_cast<const QAbstractItemView*>(w)) {
            if (evitar == Evitar::ControlesETextos && linhasDe(lista, janela).intersects(r))
                return true;
            continue;
        }
        const bool conta =
            botao || (evitar != Evitar::Botoes && campo) || (evitar == Evitar::ControlesETextos && texto);
        if (!conta)
            continue;
        if (QRect(w->mapTo(janela, QPoint(0, 0)), w->size()).intersects(r))
            return true;
    }
    return false;
}

} // namespace

TLoadingToast::TLoadingToast(QWidget* janela, const QString& msg, Qt::Alignment alinhamento, QRgb corFundo,
                             QRgb corFonte, int duracaoSegundos)
    : QWidget(janela)
    , m_noTopo(alinhamento.testFlag(Qt::AlignTop))
    , m_corFundo(QColor::fromRgba(corFundo)) {
    setObjectName(QStringLiteral("TLoadingToast"));
    // The window's cascading style sheet must not paint over the bar or restyle its text.
    const QColor tinta = QColor::fromRgba(corFonte);
    setStyleSheet(QStringLiteral("* { background: transparent; border: none; color: rgba(%1, %2, %3, %4);"
                                 " font-size: %5px; font-weight: normal; }")
                      .arg(tinta.red())
                      .arg(tinta.green())
                      .arg(tinta.blue())
                      .arg(tinta.alpha())
                      .arg(tamanhoFonteMensagem));
    m_mensagem = new QLabel(this);
    m_mensagem->setObjectName(QStringLiteral("TLoadingToastMensagem"));
    m_mensagem->setTextFormat(Qt::PlainText);
    m_mensagem->setText(msg);
    m_mensagem->setAlignment(Qt::AlignCenter);
    QFont fonte = m_mensagem->font();
    fonte.setPixelSize(tamanhoFonteMensagem);
    m_mensagem->setFont(fonte);
    QPalette paleta = m_mensagem->palette();
    paleta.setColor(QPalette::WindowText, QColor::fromRgba(corFonte));
    m_mensagem->setPalette(paleta);

    m_efeito = new QGraphicsOpacityEffect(this);
    m_efeito->setOpacity(0.0);
    setGraphicsEffect(m_efeito);
    m_animacao = new QPropertyAnimation(m_efeito, "opacity", this);
    m_animacao->setDuration(std::max(0, duracaoSegundos) * 1000);
    m_animacao->setKeyValueAt(0.0, 0.0);
    m_animacao->setKeyValueAt(fimEntrada, 1.0);
    m_animacao->setKeyValueAt(inicioSaida, 1.0);
    m_animacao->setKeyValueAt(1.0, 0.0);
    // Deferred: the toast may be finishing from inside the animation's own update.
    connect(m_animacao, &QPropertyAnimation::finished, this, &QObject::deleteLater);

    ajustarGeometria();
    janela->installEventFilter(this);
    raise();
    show();
    m_animacao->start();
}

TLoadingToast::~TLoadingToast() {
    // The room made for the bar goes with it (with the window's layout, when that went first).
    if (m_coluna && m_reserva) {
        m_coluna->removeItem(m_reserva);
        delete m_reserva;
        m_coluna->activate();
        // A window that grew for the room gives back that room and no more; one the user resized
        // meanwhile keeps the size the user chose.
        if (QWidget* janela = parentWidget();
            janela && m_acrescimo > 0 && janela->size() == m_tamanhoComReserva)
            janela->resize(janela->width(), janela->height() - m_acrescimo);
    }
}

qreal TLoadingToast::opacidade() const {
    return m_efeito->opacity();
}

void TLoadingToast::ajustarGeometria() {
    QWidget* janela = parentWidget();
    const int largura = std::max(0, janela->width() - 2 * margem);
    const int topo = margem;
    const int base = janela->height() - margem - alturaBarra;
    if (m_reserva) {
        setGeometry(margem, m_noTopo ? topo : base, largura, alturaBarra);
        m_mensagem->setGeometry(rect());
        return;
    }
    // From its edge towards the other, the first place where the bar hides none of the window's
    // controls nor texts; failing that, none of its controls; failing that, none of its buttons (those
    // of the action it reports above all). Where every place covers a button it stays at its edge.
    int y = m_noTopo ? topo : base;
    const auto livre = [&](Evitar evitar) {
        for (int passo = 0; topo + passo <= base; passo += passoBusca) {
            const int candidato = m_noTopo ? topo + passo : base - passo;
            if (!cobre(janela, this, QRect(margem, candidato, largura, alturaBarra), evitar)) {
                y = candidato;
                return true;
            }
        }
        return false;
    };
    if (!livre(Evitar::ControlesETextos)) {
        // No room free of texts and rows: the window makes room for the bar at its edge while it
        // shows, so it covers nothing; a window not laid out in a column cannot, and the bar keeps
        // clear of what the user may click.
        if (auto* coluna = qobject_cast<QBoxLayout*>(janela->layout());
            coluna && coluna->direction() == QBoxLayout::TopToBottom) {
            m_coluna = coluna;
            const int alturaAntes = janela->height();
            m_reserva =
                new QSpacerItem(0, alturaBarra + 2 * margem, QSizePolicy::Minimum, QSizePolicy::Fixed);
            if (m_noTopo)
                coluna->insertItem(0, m_reserva);
            else
                coluna->addItem(m_reserva);
            // A window already at its least height grows by the room.
            coluna->activate();
            m_acrescimo = std::max(0, janela->height() - alturaAntes);
            m_tamanhoComReserva = janela->size();
            ajustarGeometria();
            return;
        } else if (!livre(Evitar::Controles)) {
            livre(Evitar::Botoes);
        }
    }
    setGeometry(margem, y, largura, alturaBarra);
    m_mensagem->setGeometry(rect());
}

bool TLoadingToast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            ajustarGeometria();
        } else if (event->type() == QEvent::ChildAdded && !m_raisePendente) {
            auto* filho = static_cast<QChildEvent*>(event)->child();
            if (filho->isWidgetType() && filho != this) {
                m_raisePendente = true;
                QTimer::singleShot(0, this, [this] {
                    m_raisePendente = false;
                    raise();
                });
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TLoadingToast::event(QEvent* event) {
    switch (event->type()) {
    // A click on the bar must not fall through to whatever the bar happens to cover.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void TLoadingToast::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_corFundo);
    p.drawRoundedRect(QRectF(rect()), raioCanto, raioCanto);
}
