#include "LoadingOverlay.h"

#include "LoadingToast.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace {

const QColor corConteudo = QColor::fromRgba(0xFFFEFFFF);
constexpr int espessuraArco = 2;
constexpr int aberturaArcoGraus = 280;
// The message keeps this distance under the spinner's centre wherever the spinner sits, so a
// centred spinner never paints over the text.
constexpr int mensagemAbaixoDoSpinner = 50;
constexpr int alturaMensagem = 70;
constexpr int folgaLarguraMensagem = 100;
constexpr int tamanhoFonteMensagem = 13;

class TLoadingSpinner : public QWidget {
public:
    explicit TLoadingSpinner(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("TLoadingSpinner"));
        setFixedSize(TLoadingOverlay::tamanhoSpinner, TLoadingOverlay::tamanhoSpinner);
        auto* giro = new QVariantAnimation(this);
        giro->setStartValue(0.0);
        giro->setEndValue(360.0);
        giro->setDuration(TLoadingOverlay::duracaoGiroMs);
        giro->setLoopCount(-1);
        connect(giro, &QVariantAnimation::valueChanged, this, [this](const QVariant& valor) {
            m_angulo = valor.toReal();
            update();
        });
        giro->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen caneta(corConteudo, espessuraArco);
        caneta.setCapStyle(Qt::FlatCap);
        p.setPen(caneta);
        const qreal meia = espessuraArco / 2.0;
        const QRectF arco = QRectF(rect()).adjusted(meia, meia, -meia, -meia);
        // Qt counts angles anticlockwise; subtracting turns the arc clockwise like the original.
        const int inicio = qRound((90.0 - m_angulo) * 16);
        p.drawArc(arco, inicio, -aberturaArcoGraus * 16);
    }

private:
    qreal m_angulo = 0.0;
};

bool contem(const QWidget* ancestral, const QWidget* w) {
    return w != nullptr && (w == ancestral || ancestral->isAncestorOf(w));
}

} // namespace

TLoadingOverlay::TLoadingOverlay(QWidget* alvo, const QString& msg, int spinnerAcimaDoCentro)
    : QWidget(alvo)
    , m_spinnerAcimaDoCentro(spinnerAcimaDoCentro) {
    setObjectName(QStringLiteral("TLoadingOverlay"));
    // Windows style themselves with style sheets that cascade into every child; the nearest style sheet
    // wins, so this one keeps the window's backgrounds, borders and label fonts off the overlay.
    setStyleSheet(QStringLiteral("* { background: transparent; border: none; color: #FEFFFF;"
                                 " font-size: %1px; font-weight: normal; }")
                      .arg(tamanhoFonteMensagem));
    m_focoAnterior = alvo->window()->focusWidget();

    m_conteudo = new QWidget(this);
    m_conteudo->setObjectName(QStringLiteral("TLoadingConteudo"));
    m_spinner = new TLoadingSpinner(m_conteudo);
    if (!msg.isEmpty()) {
        m_mensagem = new QLabel(m_conteudo);
        m_mensagem->setObjectName(QStringLiteral("TLoadingMensagem"));
        // Plain text: messages carry user data (names, numbers) that must never be read as markup.
        m_mensagem->setTextFormat(Qt::PlainText);
        m_mensagem->setText(msg);
        m_mensagem->setWordWrap(true);
        m_mensagem->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QFont fonte = m_mensagem->font();
        fonte.setPixelSize(tamanhoFonteMensagem);
        m_mensagem->setFont(fonte);
        QPalette paleta = m_mensagem->palette();
        paleta.setColor(QPalette::WindowText, corConteudo);
        m_mensagem->setPalette(paleta);
        m_mensagem->setFocusPolicy(Qt::ClickFocus);
    }

    auto* efeito = new QGraphicsOpacityEffect(m_conteudo);
    efeito->setOpacity(0.0);
    m_conteudo->setGraphicsEffect(efeito);
    auto* fadeConteudo = new QPropertyAnimation(efeito, "opacity", this);
    fadeConteudo->setStartValue(0.0);
    fadeConteudo->setEndValue(1.0);
    fadeConteudo->setDuration(duracaoFadeMs);

    auto* fadeFundo = new QVariantAnimation(this);
    fadeFundo->setStartValue(0.0);
    fadeFundo->setEndValue(opacidadeFundo);
    fadeFundo->setDuration(duracaoFadeMs);
    connect(fadeFundo, &QVariantAnimation::valueChanged, this, [this](const QVariant& valor) {
        m_opacidade = valor.toReal();
        update();
    });

    ajustarGeometria();
    alvo->installEventFilter(this);
    raise();
    show();
    // Keyboard input goes to the overlay so Enter, Escape or shortcuts cannot act on the covered controls.
    if (m_mensagem != nullptr)
        m_mensagem->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
    fadeFundo->start();
    fadeConteudo->start();
}

TLoadingOverlay::~TLoadingOverlay() = default;

void TLoadingOverlay::remover(TLoadingOverlay* overlay) {
    if (overlay == nullptr)
        return;
    QWidget* foco = overlay->window()->focusWidget();
    QWidget* anterior = overlay->m_focoAnterior.data();
    if (contem(overlay, foco) && anterior != nullptr && !contem(overlay, anterior))
        anterior->setFocus(Qt::OtherFocusReason);
    delete overlay;
}

QWidget* TLoadingOverlay::spinner() const {
    return m_spinner;
}

QLabel* TLoadingOverlay::mensagem() const {
    return m_mensagem;
}

void TLoadingOverlay::ajustarGeometria() {
    const QWidget* alvo = parentWidget();
    setGeometry(alvo->rect());
    m_conteudo->setGeometry(rect());
    const QPoint centro = rect().center();
    const int centroSpinnerY = centro.y() - m_spinnerAcimaDoCentro;
    m_spinner->move(centro.x() - tamanhoSpinner / 2, centroSpinnerY - tamanhoSpinner / 2);
    if (m_mensagem != nullptr) {
        const int largura = std::max(0, width() - folgaLarguraMensagem);
        m_mensagem->setGeometry((width() - largura) / 2, centroSpinnerY + mensagemAbaixoDoSpinner, largura,
                                alturaMensagem);
    }
}

void TLoadingOverlay::trazerParaFrente() {
    m_raisePendente = false;
    raise();
    // A toast stays readable above the overlay: it tells the outcome of the work the overlay waits on.
    const auto toasts = parentWidget()->findChildren<TLoadingToast*>(Qt::FindDirectChildrenOnly);
    for (TLoadingToast* toast : toasts)
        toast->raise();
}

bool TLoadingOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            ajustarGeometria();
        } else if (event->type() == QEvent::ChildAdded && !m_raisePendente) {
            // A control created while the overlay is up would land above it and be clickable; raise
            // again once the new child is fully built.
            auto* filho = static_cast<QChildEvent*>(event)->child();
            if (filho->isWidgetType() && filho != this) {
                m_raisePendente = true;
                QTimer::singleShot(0, this, &TLoadingOverlay::trazerParaFrente);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TLoadingOverlay::event(QEvent* event) {
    switch (event->type()) {
    // Everything aimed at the covered area stops here, so nothing below reacts while work runs.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void TLoadingOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor fundo(Qt::black);
    fundo.setAlphaF(static_cast<float>(m_opacidade));
    p.fillRect(rect(), fundo);
}

bool TLoadingOverlay::focusNextPrevChild(bool) {
    // Tab would otherwise walk the focus out to the controls under the overlay.
    return true;
}
