#pragma once

#include "PainelInformacoes.h"

#include <QColor>
#include <QFrame>

#include <memory>

namespace Ui {
class TFrameNotasPendentes;
}

// One document waiting to be downloaded, as the dashboard lists it: its key, its supplier (or the
// notice of a key entered by hand) and the day it was asked for. Its side bar deletes the row.
class TFrameNotasPendentes : public QFrame {
    Q_OBJECT
public:
    static constexpr QRgb corComFornecedor = 0xFF0BC22A;
    static constexpr QRgb corSemFornecedor = 0xFFF79113;
    static constexpr QRgb corFundo = 0xFFFFFFFF;
    static constexpr QRgb corDestaque = 0xFFE6F1FB;

    TFrameNotasPendentes(const PainelInformacoes::Pendente& pendente, int posicao, QWidget* parent = nullptr);
    ~TFrameNotasPendentes() override;

    QString chave() const;
    QString fornecedor() const;
    QString dataDownload() const;
    QString empresaId() const { return m_empresaId; }
    int posicao() const { return m_posicao; }
    QColor corBarra() const { return m_corBarra; }
    QColor corDoFundo() const { return m_corFundo; }
    void destacar(bool destacado);

    // The three clicks, as the user makes them.
    void recFundoClick();
    void lblChaveClick();
    void recBarraLateralClick();

Q_SIGNALS:
    void fundoClicado(TFrameNotasPendentes* frame);
    void chaveClicada(const QString& chave);
    void excluirPedido(int posicao);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;

private:
    std::unique_ptr<Ui::TFrameNotasPendentes> m_ui;
    QString m_empresaId;
    int m_posicao;
    QColor m_corBarra;
    QColor m_corFundo;
};
