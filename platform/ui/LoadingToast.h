#pragma once

#include <QPointer>
#include <QRgb>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QGraphicsOpacityEffect;
class QSpacerItem;
class QLabel;
class QPropertyAnimation;

// A short message in a rounded bar towards the top or bottom edge of a window that fades in, stays,
// fades out and deletes itself. It sits where it covers none of the window's texts, pictures, list
// rows or controls; where no such place is free, the window makes room for it at its edge while it
// shows. Only the bar takes mouse input; the rest of the window stays usable.
class TLoadingToast : public QWidget {
    Q_OBJECT

public:
    static constexpr int alturaBarra = 40;
    static constexpr int margem = 20;
    static constexpr int raioCanto = 12;

    TLoadingToast(QWidget* janela, const QString& msg, Qt::Alignment alinhamento, QRgb corFundo,
                  QRgb corFonte, int duracaoSegundos);
    ~TLoadingToast() override;

    QPropertyAnimation* animacao() const { return m_animacao; }
    qreal opacidade() const;
    QLabel* mensagem() const { return m_mensagem; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ajustarGeometria();

    bool m_noTopo;
    QColor m_corFundo;
    QLabel* m_mensagem = nullptr;
    QGraphicsOpacityEffect* m_efeito = nullptr;
    QPropertyAnimation* m_animacao = nullptr;
    bool m_raisePendente = false;
    // The room the window's column layout keeps for the bar, when no place of the window is free.
    QPointer<QBoxLayout> m_coluna;
    QSpacerItem* m_reserva = nullptr;
    // How much the window grew to make that room, and the size it had then: the room goes back only
    // from a window the user left at that size.
    int m_acrescimo = 0;
    QSize m_tamanhoComReserva;
};
