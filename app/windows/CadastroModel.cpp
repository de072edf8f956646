/*
 * Shows registration tables, drawing the status column as an icon, and supplies the grid and
 * text-field behaviour that goes with them. CadastroModel answers for the status column and leaves
 * the others to its base class. configurarGrade puts a sorting proxy between that model and the
 * view, so a row in the view is not a row in the table; linhaAtual translates between them.
 */
#include "CadastroModel.h"

#include "AvisoListaVazia.h"
#include "ColunasInteiras.h"
#include "EstiloAplicacao.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QTableView>

CadastroModel::CadastroModel(TFDMemTable& tabela, QList<TFDMemTableColuna> colunas, QString campoSituacao,
                             QObject* parent)
    : TFDMemTableModel(tabela, std::move(colunas), parent)
    , m_campoSituacao(std::move(campoSituacao)) {}

// With no status field configured, or for another column, the base class answers alone.
QVariant CadastroModel::data(const QModelIndex& index, int role) const {
    if (m_campoSituacao.isEmpty() || !index.isValid() ||
        campo(index.column()).compare(m_campoSituacao, Qt::CaseInsensitive) != 0)
        return TFDMemTableModel::data(index, role);
    // Read through EditRole, because this method blanks DisplayRole. The match is exact: letters
    // other than "A" and "I" get no icon and no tooltip.
    const QString letra = TFDMemTableModel::data(index, Qt::EditRole).toString();
    const QString nome = letra == QLatin1String("A")   ? QStringLiteral("check-circle")
                         : letra == QLatin1String("I") ? QStringLiteral("close-circle")
                                                       : QString();
    switch (role) {
    case PapelSituacao:
        return nome;
    case Qt::DecorationRole:
        return nome.isEmpty() ? QVariant() : QVariant(icone(nome));
    // An empty text leaves the icon alone in the cell.
    case Qt::DisplayRole:
        return QVariant();
    case Qt::ToolTipRole:
        return letra == QLatin1String("A")
                   ? QStringLiteral("Ativo")
                   : (letra == QLatin1String("I") ? QStringLiteral("Inativo") : QVariant());
    // EditRole ends here with the raw letter, so sorting the column puts "A" before "I".
    default:
        return TFDMemTableModel::data(index, role);
    }
}

QIcon CadastroModel::icone(const QString& nome) {
    const bool ativo = nome == QLatin1String("check-circle");
    QPixmap p(20, 20);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(ativo ? QColor(0x06, 0xBE, 0x58) : QColor(0xF8, 0x39, 0x39));
    g.drawEllipse(1, 1, 18, 18);
    g.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (ativo) {
        g.drawPolyline(QPolygonF({QPointF(5.5, 10.5), QPointF(8.5, 13.5), QPointF(14.5, 7)}));
    } else {
        g.drawLine(QPointF(6.5, 6.5), QPointF(13.5, 13.5));
        g.drawLine(QPointF(13.5, 6.5), QPointF(6.5, 13.5));
    }
    return QIcon(p);
}

namespace {

class RealceAoPassar : public QObject {
public:
    using QObject::QObject;

protected:
    // The opacity effect is created at the first event and reused, and the widget owns it.
    // Returning false lets the widget still receive the event.
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (evento->type() == QEvent::Enter || evento->type() == QEvent::Leave)
            if (auto* botao = qobject_cast<QWidget*>(objeto)) {
                auto* efeito = qobject_cast<QGraphicsOpacityEffect*>(botao->graphicsEffect());
                if (!efeito) {
                    efeito = new QGraphicsOpacityEffect(botao);
                    botao->setGraphicsEffect(efeito);
                }
                efeito->setOpacity(evento->type() == QEvent::Enter ? 0.2 : 1.0);
            }
        return false;
    }
};

} // namespace

namespace Cadastro {

void realcarAoPassar(const QList<QWidget*>& botoes) {
    // Each filter is a child of its button and is destroyed with it.
    for (QWidget* botao : botoes)
        botao->installEventFilter(new RealceAoPassar(botao));
}

void configurarGrade(QTableView* grade, QSortFilterProxyModel* proxy, CadastroModel* modelo,
                     const QList<int>& larguras, const QStringList& ocultos) {
    proxy->setSourceModel(modelo);
    proxy->setSortRole(Qt::EditRole);
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    grade->setModel(proxy);
    // Enabling sorting sorts at once by the header's current indicator, so the reset must come
    // after it.
    grade->setSortingEnabled(true);
    // Unsorted until the user clicks a header: the server's order stays.
    grade->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    proxy->sort(-1);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->verticalHeader()->hide();
    EstiloAplicacao::linhas(grade);
    // Columns are hidden after setModel, when the view has them. The model's index also serves the
    // view because the proxy keeps the column order, and unknown names are skipped.
    for (const QString& campo : ocultos)
        if (const int c = modelo->coluna(campo); c >= 0)
            grade->setColumnHidden(c, true);
    mostrarColunasInteiras(grade, larguras);
    avisarListaVazia(grade);
}

// Returns a row of the source model, or -1 for an empty grid. Without a current row it takes the
// first one shown: if sorting put source row 4 on top, the result is 4.
int linhaAtual(const QTableView* grade, const QSortFilterProxyModel* proxy) {
    QModelIndex atual = grade->currentIndex();
    if (!atual.isValid() && proxy->rowCount() > 0)
        atual = proxy->index(0, 0);
    if (!atual.isValid())
        return -1;
    return proxy->mapToSource(atual).row();
}

void definirTexto(QLineEdit* campo, const QString& texto, int limite) {
    // Set before the text, which would otherwise be cut: with a limit of 10, a stored text of 14
    // characters raises the limit to 14.
    campo->setMaxLength(std::max(limite, static_cast<int>(texto.size())));
    campo->setText(texto);
}

void maiusculas(QLineEdit* campo) {
    // textEdited is emitted for the user's typing and not for setText, so the handler does not
    // trigger itself.
    QObject::connect(campo, &QLineEdit::textEdited, campo, [campo](const QString& texto) {
        const QString maiusculo = texto.toUpper();
        if (maiusculo == texto)
            return;
        // setText moves the cursor to the end, so its position is saved to allow typing in the
        // middle.
        const int cursor = campo->cursorPosition();
        campo->setText(maiusculo);
        campo->setCursorPosition(cursor);
    });
}

} // namespace Cadastro
