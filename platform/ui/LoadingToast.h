#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

// A short message in a rounded bar at the top or bottom edge of a window that fades in, stays, fades
// out and deletes itself. Only the bar takes mouse input; the rest of the window stays usable.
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
};
