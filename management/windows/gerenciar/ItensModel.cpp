/*
 * Shows a note's items and their cost allocation from in-memory tables. The ticks are kept twice,
 * in the table and in a vector indexed by row that answers the grid's queries; a reload fills the
 * vector from the table and an edit writes the table first, then the vector. If the table is
 * changed elsewhere, `recarregar` has to run before the ticks shown are right again.
 */
#include "ItensModel.h"

#include "GerenciarModel.h"

#include <QColor>
#include <QFont>
#include <QLocale>

namespace {

const QString selecionar = QStringLiteral("selecionar");
const QString naoRelacionado = QStringLiteral("PRODUTO NÃO RELACIONADO");

constexpr QRgb azul = 0xFF1E5BCF;
constexpr QRgb vermelho = 0xFFFF0000;
constexpr QRgb preto = 0xFF000000;

// Null gives empty text, not a zero. 1234.5 with 2 places reads 1.234,50.
QString numero(const QVariant& v, int casas) {
    return v.isNull() ? QString()
                      : QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v.toDouble(), 'f', casas);
}

} // namespace

ItensModel::ItensModel(TFDMemTable& tabela, QList<TFDMemTableColuna> colunas, QObject* parent)
    : TFDMemTableModel(tabela, std::move(colunas), parent) {
    // Has to come before the reload, which reads the ticks through this column.
    m_colunaSelecionar = coluna(selecionar);
    recarregar();
}

void ItensModel::recarregar() {
    // The base reload goes first, since `rowCount` below sizes the tick vector by the rows just
    // loaded.
    TFDMemTableModel::recarregar();
    m_selecao.assign(static_cast<size_t>(rowCount()), false);
    // Asks the base class for the value on purpose: this class's own `data` answers the tick
    // column from `m_selecao`, which is what is being filled here.
    for (int r = 0; r < rowCount(); ++r)
        m_selecao[static_cast<size_t>(r)] =
            TFDMemTableModel::data(index(r, m_colunaSelecionar), Qt::EditRole).toBool();
}

bool ItensModel::selecionado(int linha) const {
    // Rows outside the vector count as not ticked, so callers need not check the range.
    return linha >= 0 && linha < static_cast<int>(m_selecao.size()) && m_selecao[static_cast<size_t>(linha)];
}

QList<int> ItensModel::linhasSelecionadas() const {
    QList<int> out;
    for (int r = 0; r < rowCount(); ++r)
        if (selecionado(r))
            out << r;
    return out;
}

Qt::ItemFlags ItensModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = TFDMemTableModel::flags(index);
    if (index.isValid() && index.column() == m_colunaSelecionar)
        f |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
    return f;
}

bool ItensModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the tick column can be written, by a checkbox click or by an editor; any other write is
    // refused and the table stays as it was.
    if (!index.isValid() || index.column() != m_colunaSelecionar ||
        (role != Qt::CheckStateRole && role != Qt::EditRole))
        return false;
    // An emptied tick is no tick.
    const bool marcar = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : value.toBool();
    TFDMemTable& t = tabela();
    // Model rows start at 0 and records at 1, so row 0 is record 1. The write moves the table's
    // cursor to that record.
    t.SetRecNo(index.row() + 1);
    t.Edit();
    t.FieldByName(selecionar)->SetAsBoolean(marcar);
    t.Post();
    // Updated before the signal, because views that answer it ask for the tick straight away.
    m_selecao[static_cast<size_t>(index.row())] = marcar;
    Q_EMIT dataChanged(index, index);
    return true;
}

QVariant ItensModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (index.column() == m_colunaSelecionar) {
        if (role == Qt::CheckStateRole)
            return selecionado(index.row()) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return selecionado(index.row());
        // The checkbox alone shows the state; without this the cell could show the stored value as
        // text beside it.
        if (role == Qt::DisplayRole)
            return {};
        return TFDMemTableModel::data(index, role);
    }
    const QString nome = campo(index.column());
    // The stored value, read whatever role was asked for, feeds both the number formats and the
    // comparison that picks the product's colour.
    const QVariant valor = TFDMemTableModel::data(index, Qt::EditRole);
    if (role == Qt::DisplayRole) {
        if (nome == QLatin1String("NFPROD_QTDE"))
            return numero(valor, 5);
        if (nome == QLatin1String("NFPROD_VALOR_TOTAL"))
            return numero(valor, 2);
        if (nome == QLatin1String("NFPROD_VALOR_UNITARIO"))
            return numero(valor, 9);
    }
    // The supplier's code blue and right-aligned; the internal product red while unrelated; the use
    // type blue and bold.
    std::optional<QRgb> cor;
    bool negrito = false;
    Qt::Alignment alinhamento = Qt::AlignLeft;
    if (nome == QLatin1String("NFPROD_CODPROD_EMIT")) {
        cor = azul;
        alinhamento = Qt::AlignRight;
    } else if (nome == QLatin1String("PRODUTOINTERNO")) {
        cor = valor.toString() == naoRelacionado ? vermelho : preto;
    } else if (nome == QLatin1String("TP_DESCRICAO")) {
        cor = azul;
        negrito = true;
    } else {
        // Quantity and total are aligned right here; for every other role and column outside the
        // three painted ones the base class answers.
        if (role == Qt::TextAlignmentRole &&
            (nome == QLatin1String("NFPROD_QTDE") || nome == QLatin1String("NFPROD_VALOR_TOTAL")))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return TFDMemTableModel::data(index, role);
    }
    // Only the three painted columns get this far, and each of them has set `cor`, so it can be
    // dereferenced. A new branch above must set it too.
    switch (role) {
    case PapelGerenciar::CorTexto:
        return static_cast<uint>(*cor);
    case PapelGerenciar::Negrito:
        return negrito;
    case Qt::ForegroundRole:
        return QColor::fromRgba(*cor);
    case Qt::FontRole: {
        QFont f;
        f.setBold(negrito);
        return f;
    }
    case Qt::TextAlignmentRole:
        return int(alinhamento | Qt::AlignVCenter);
    default:
        return TFDMemTableModel::data(index, role);
    }
}

// The code and description pass through as they are; the other columns are formatted as numbers,
// so 12.5 shows as 12,5000. A text column added to this table needs to be exempted here as well.
QVariant DetalheCentroCustoModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::DisplayRole && index.isValid() && campo(index.column()) != QLatin1String("CC_CODIGO") &&
        campo(index.column()) != QLatin1String("CC_DESCRICAO"))
        return numero(TFDMemTableModel::data(index, Qt::EditRole), 4);
    return TFDMemTableModel::data(index, role);
}
