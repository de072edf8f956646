#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

// The dimmed layer with a spinner and a message that covers a widget while work runs elsewhere; the
// shared piece behind TLoading and TLoadingPanel.
class TLoadingOverlay : public QWidget {
    Q_OBJECT

public:
    // Backdrop opacity and fade times of the overlay as the windows have always shown it.
    static constexpr qreal opacidadeFundo = 0.7;
    static constexpr int duracaoFadeMs = 200;
    static constexpr int duracaoGiroMs = 800;
    static constexpr int tamanhoSpinner = 25;

    // spinnerAcimaDoCentro: how far above the centre the spinner sits (0 centres it).
    TLoadingOverlay(QWidget* alvo, const QString& msg, int spinnerAcimaDoCentro);
    ~TLoadingOverlay() override;

    // Gives the keyboard focus back to where it was before the overlay took it, then deletes the
    // overlay. Safe with nullptr.
    static void remover(TLoadingOverlay* overlay);

    QWidget* spinner() const;
    QLabel* mensagem() const; // nullptr when shown without a message
    qreal opacidadeAtual() const { return m_opacidade; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void ajustarGeometria();
    void trazerParaFrente();

    int m_spinnerAcimaDoCentro;
    qreal m_opacidade = 0.0;
    QWidget* m_conteudo = nullptr;
    QWidget* m_spinner = nullptr;
    QLabel* m_mensagem = nullptr;
    QPointer<QWidget> m_focoAnterior;
    bool m_raisePendente = false;
};
