/*
 * Copies an in-memory table into vectors of columns and rows, and answers a view's questions from
 * that copy alone. The constructors and recarregar() fill it, columns before rows, and only
 * lerLinhas() moves the table's cursor. The two halves meet through an index: a column keeps the
 * position of its field, and data() uses it to pick a value out of a row, which holds the values
 * of unchosen fields too.
 */
#include "TFDMemTableModel.h"

#include "ColunasInteiras.h"
#include "Exception.h"
#include "FieldValue.h"

TFDMemTableModel::TFDMemTableModel(TFDMemTable& tabela, QObject* parent)
    : TFDMemTableModel(tabela, {}, parent) {}

// No reset is announced here, since no view can be attached to a model still being built. A chosen
// name the table lacks makes the constructor throw.
TFDMemTableModel::TFDMemTableModel(TFDMemTable& tabela, QList<TFDMemTableColuna> colunas, QObject* parent)
    : QAbstractTableModel(parent)
    , m_tabela(tabela)
    , m_escolhidas(std::move(colunas)) {
    lerColunas();
    lerLinhas();
}

// The row and column counts may both change, so the whole read sits inside a model reset, which
// makes the views drop the indexes they hold.
void TFDMemTableModel::recarregar() {
    beginResetModel();
    try {
        lerColunas();
        lerLinhas();
    } catch (...) {
        // A model left between a begin and no end would corrupt every view over it.
        m_colunas.clear();
        // Both halves are emptied: when lerLinhas() is the one that fails, the new columns are
        // already in place and would be paired with the old rows.
        m_linhas.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

// Builds the list aside and moves it in last, so a throw for an unknown name leaves m_colunas as
// it was.
void TFDMemTableModel::lerColunas() {
    const TFieldDefs& defs = m_tabela.FieldDefs();
    std::vector<Coluna> colunas;
    if (m_escolhidas.isEmpty()) {
        for (int i = 0; i < defs.Count(); ++i)
            colunas.push_back({i, defs[i], defs[i].Name, false});
    } else {
        for (const TFDMemTableColuna& c : m_escolhidas) {
            const int i = defs.IndexOf(c.campo);
            if (i < 0)
                throw Exception(QStringLiteral("Campo '%1' não encontrado.").arg(c.campo));
            colunas.push_back({i, defs[i], c.titulo.isEmpty() ? defs[i].Name : c.titulo,
                               c.tipo == TFDMemTableColuna::Descritiva});
        }
    }
    m_colunas = std::move(colunas);
}

// A closed or empty table gives no rows. Every field's value is copied, in field order, because
// Coluna::campo indexes the row by that order.
void TFDMemTableModel::lerLinhas() {
    std::vector<std::vector<QVariant>> linhas;
    if (m_tabela.Active() && m_tabela.RecordCount() > 0) {
        // Taken before First(), as the walk below ends past the last row and loses all three.
        const int recNo = m_tabela.RecNo();
        const bool eof = m_tabela.Eof();
        const bool bof = m_tabela.Bof();
        linhas.reserve(static_cast<size_t>(m_tabela.RecordCount()));
        for (m_tabela.First(); !m_tabela.Eof(); m_tabela.Next()) {
            std::vector<QVariant> valores;
            valores.reserve(static_cast<size_t>(m_tabela.FieldCount()));
            for (int f = 0; f < m_tabela.FieldCount(); ++f)
                valores.push_back(m_tabela.Fields(f)->Value());
            linhas.push_back(std::move(valores));
        }
        // Back where the table was, with its end marks, so that a loop over it goes on as it would have.
        m_tabela.SetRecNo(recNo);
        // A row number alone cannot tell "on the last row" from "past it", so the mark is regained
        // by stepping once more against that end.
        if (eof)
            m_tabela.Next();
        if (bof)
            m_tabela.Prior();
    }
    m_linhas = std::move(linhas);
}

QString TFDMemTableModel::campo(int coluna) const {
    if (coluna < 0 || coluna >= columnCount())
        return QString();
    return m_colunas[static_cast<size_t>(coluna)].def.Name;
}

// When a field was chosen twice, the first of its columns is returned.
int TFDMemTableModel::coluna(const QString& nome) const {
    for (size_t c = 0; c < m_colunas.size(); ++c)
        if (m_colunas[c].def.Name.compare(nome, Qt::CaseInsensitive) == 0)
            return static_cast<int>(c);
    return -1;
}

// Cells have no children, so a valid parent has zero rows; columnCount() does the same.
int TFDMemTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_linhas.size());
}

int TFDMemTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_colunas.size());
}

QVariant TFDMemTableModel::data(const QModelIndex& index, int role) const {
    // Turns away indexes that are invalid, out of range or from another model; the two subscripts
    // below rely on it.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Coluna& c = m_colunas[static_cast<size_t>(index.column())];
    const std::vector<QVariant>& linha = m_linhas[static_cast<size_t>(index.row())];
    if (static_cast<size_t>(c.campo) >= linha.size())
        return QVariant(); // declared after the rows were read
    // The field's position is used, not the column's: with fields 4 and 1 chosen, in that order,
    // column 0 reads linha[4] and column 1 reads linha[1].
    const QVariant& valor = linha[static_cast<size_t>(c.campo)];
    const TFieldDef& def = c.def;
    switch (role) {
    case Qt::DisplayRole:
        return fieldvalue::toText(def, valor);
    case Qt::EditRole:
        return valor;
    case Qt::ToolTipRole: {
        // A descriptive column elides: the whole text, as the list shows it, on hover.
        if (!c.descritiva)
            return QVariant();
        // Goes through data() again with the display role, so that tooltip and cell cannot differ.
        // An empty text gives a null value, which shows no tooltip.
        const QString texto = index.data(Qt::DisplayRole).toString();
        return texto.isEmpty() ? QVariant() : QVariant(texto);
    }
    case Qt::TextAlignmentRole: {
        const TFieldStorage s = storageOf(def.DataType);
        // Numbers line up by their last digit, as in the grids the users know.
        const bool numero =
            s == TFieldStorage::Integer || s == TFieldStorage::Float || s == TFieldStorage::Currency;
        return static_cast<int>(numero ? Qt::AlignRight | Qt::AlignVCenter
                                       : Qt::AlignLeft | Qt::AlignVCenter);
    }
    default:
        return QVariant();
    }
}

QVariant TFDMemTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Must come before the test below, which hands every role but the display one to the base
    // class. A section out of range answers false.
    if (orientation == Qt::Horizontal && role == ColunasInteiras::PapelDescritiva)
        return section >= 0 && section < columnCount() && m_colunas[static_cast<size_t>(section)].descritiva;
    // Row headers also go to the base class, which numbers them from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section < 0 || section >= columnCount())
        return QVariant();
    return m_colunas[static_cast<size_t>(section)].titulo;
}

Qt::ItemFlags TFDMemTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without the editable flag, views open no editor on a cell.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
