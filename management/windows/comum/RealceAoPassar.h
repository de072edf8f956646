#pragma once

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QObject>
#include <QWidget>

// A button of the management windows fades to a given opacity while the pointer is over it
// and comes back to full when it leaves; each window picks its own fade.
class RealceAoPassar : public QObject {
public:
    RealceAoPassar(QWidget* botao, qreal opacidadeSobre)
        : QObject(botao)
        , m_efeito(new QGraphicsOpacityEffect(botao))
        , m_opacidadeSobre(opacidadeSobre) {
        m_efeito->setOpacity(1.0);
        botao->setGraphicsEffect(m_efeito);
    }

    // Back to full opacity: the work the button started has ended, and the pointer that rested on it
    // meanwhile (under the loading overlay) must not leave it drawn as if it were disabled.
    static void restaurar(QWidget* botao) {
        if (auto* efeito = qobject_cast<QGraphicsOpacityEffect*>(botao->graphicsEffect()))
            efeito->setOpacity(1.0);
    }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (evento->type() == QEvent::Enter)
            m_efeito->setOpacity(m_opacidadeSobre);
        else if (evento->type() == QEvent::Leave)
            m_efeito->setOpacity(1.0);
        return QObject::eventFilter(objeto, evento);
    }

private:
    QGraphicsOpacityEffect* m_efeito;
    qreal m_opacidadeSobre;
};
