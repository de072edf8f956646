#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <utility>

// A window opened from a tile of the main window keeps the main window hidden while it is shown
// or made active again, and brings it back when it is closed.
class OcultarPrincipal : public QObject {
public:
    OcultarPrincipal(QWidget* janela, QPointer<QWidget> principal)
        : QObject(janela)
        , m_janela(janela)
        , m_principal(std::move(principal)) {
        janela->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (objeto == m_janela && m_principal) {
            if (evento->type() == QEvent::Show ||
                (evento->type() == QEvent::ActivationChange && m_janela->isActiveWindow()))
                m_principal->hide();
            else if (evento->type() == QEvent::Close)
                m_principal->show();
        }
        return QObject::eventFilter(objeto, evento);
    }

private:
    QWidget* m_janela;
    QPointer<QWidget> m_principal;
};
