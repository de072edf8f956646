/*
 * Fills one row of the pending list from its record and turns mouse presses into signals. Presses
 * on the key label and the side bar are caught by an event filter; one that reaches the frame
 * itself counts as a click on the background. The row changes no stored data: the main window,
 * connected to the signals, highlights, copies or deletes.
 */
#include "uFrameNotasPendentes.h"

#include "ui_uFrameNotasPendentes.h"

#include <QMouseEvent>

TFrameNotasPendentes::TFrameNotasPendentes(const PainelInformacoes::Pendente& pendente, int posicao,
                                           QWidget* parent)
    : QFrame(parent)
    , m_ui(std::make_unique<Ui::TFrameNotasPendentes>())
    , m_empresaId(pendente.empresaId)
    , m_posicao(posicao) {
    m_ui->setupUi(this);
    m_ui->lblChave->setText(pendente.chave);
    m_ui->lblDataDownload->setText(pendente.dataDownload);
    if (pendente.fornecedor.isEmpty()) {
        m_ui->lblNomeFornecedor->setText(
            QStringLiteral("Fornecedor não informado, chave incluída manualmente").toUpper());
        m_corBarra = QColor::fromRgba(corSemFornecedor);
    } else {
        m_ui->lblNomeFornecedor->setText(pendente.fornecedor);
        m_corBarra = QColor::fromRgba(corComFornecedor);
    }
    // name() drops the alpha: 0xFFF79113 becomes "#f79113".
    m_ui->recBarraLateral->setStyleSheet(QStringLiteral("background: %1;").arg(m_corBarra.name()));
    m_ui->recBarraLateral->setCursor(Qt::PointingHandCursor);
    m_ui->recBarraLateral->installEventFilter(this);
    m_ui->lblChave->installEventFilter(this);
    destacar(false);
}

TFrameNotasPendentes::~TFrameNotasPendentes() = default;

QString TFrameNotasPendentes::chave() const {
    return m_ui->lblChave->text();
}
// Read back from the label, so a record without a supplier gives the upper-case notice, not an
// empty string.
QString TFrameNotasPendentes::fornecedor() const {
    return m_ui->lblNomeFornecedor->text();
}
QString TFrameNotasPendentes::dataDownload() const {
    return m_ui->lblDataDownload->text();
}

void TFrameNotasPendentes::destacar(bool destacado) {
    m_corFundo = QColor::fromRgba(destacado ? corDestaque : corFundo);
    // The selector limits the colour to recFundo itself; a bare rule would also reach its child
    // widgets.
    m_ui->recFundo->setStyleSheet(
        QStringLiteral("QFrame#recFundo { background: %1; }").arg(m_corFundo.name()));
}

void TFrameNotasPendentes::recFundoClick() {
    Q_EMIT fundoClicado(this);
}
void TFrameNotasPendentes::lblChaveClick() {
    Q_EMIT chaveClicada(chave());
}
void TFrameNotasPendentes::recBarraLateralClick() {
    // The position is fixed at construction and matches the list because the main window rebuilds
    // every row at each new list.
    Q_EMIT excluirPedido(m_posicao);
}

bool TFrameNotasPendentes::eventFilter(QObject* objeto, QEvent* evento) {
    if (evento->type() == QEvent::MouseButtonPress) {
        if (objeto == m_ui->recBarraLateral) {
            recBarraLateralClick();
            // Consumed here, so the same press cannot go on to the frame and emit fundoClicado
            // too.
            return true;
        }
        if (objeto == m_ui->lblChave) {
            lblChaveClick();
            return true;
        }
    }
    return QFrame::eventFilter(objeto, evento);
}

void TFrameNotasPendentes::mousePressEvent(QMouseEvent* evento) {
    recFundoClick();
    QFrame::mousePressEvent(evento);
}
