/*
 * Presents a table owned by someone else as a flat list, one row per record, with the fields of
 * campos() as roles. The table is shared by reference and data() moves its current record, so code
 * using the same table must position it again after the view may have read from it. The model
 * doesn't notice changes by itself: whoever alters the table calls recarregar or linhaAlterada
 * afterwards.
 */
#include "ControleEstoqueModel.h"

#include <QStringList>

const QList<ControleEstoqueModel::Campo>& ControleEstoqueModel::campos() {
    static const QColor azul(0x0C, 0x77, 0xDB);
    static const QColor vermelho(0xA8, 0x08, 0x08);
    // The position in this list is the role offset and the line order on the card and in the
    // tooltip, and the first entry is also the display text.
    static const QList<Campo> lista{
        {QStringLiteral("NFE_NUMERO"), QStringLiteral("NF-e"), azul, true},
        {QStringLiteral("NFE_RAZAO_EMIT"), QStringLiteral("Fornecedor"), azul, true},
        {QStringLiteral("NFPROD_DESCPROD_EMIT"), QStringLiteral("Descrição Prod. Fornecedor"), azul, true},
        {QStringLiteral("NFPROD_CODPROD_EMIT"), QStringLiteral("Código Prod. Fornecedor"), azul, true},
        {QStringLiteral("PROD_CODIGO"), QStringLiteral("Código Produto [ Entrada ] "), vermelho, false},
        {QStringLiteral("PROD_DESCRICAO"), QStringLiteral("Descrição Produto"), vermelho, false},
        {QStringLiteral("TP_DESCRICAO"), QStringLiteral("Tipo do Item Compra"), vermelho, false},
    };
    return lista;
}

ControleEstoqueModel::ControleEstoqueModel(TFDMemTable& tabela, QObject* parent)
    : QAbstractListModel(parent)
    , m_tabela(tabela) {}

int ControleEstoqueModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_tabela.Active())
        return 0;
    return m_tabela.RecordCount();
}

QVariant ControleEstoqueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // The card cuts a long value to half its width; the tooltip gives every field whole.
    if (role == Qt::ToolTipRole) {
        QStringList linhas;
        for (int i = 0; i < campos().size(); ++i)
            linhas << campos()[i].rotulo.trimmed() + QStringLiteral(": ") +
                          index.data(CampoRole + i).toString();
        return linhas.join(u'\n');
    }
    // Role CampoRole + 4 gives PROD_CODIGO; the standard roles below CampoRole turn negative and
    // return nothing.
    const int campo = role == Qt::DisplayRole ? 0 : role - CampoRole;
    if (campo < 0 || campo >= campos().size())
        return {};
    // Records count from 1, rows from 0.
    m_tabela.SetRecNo(index.row() + 1);
    return m_tabela.FieldByName(campos()[campo].nome)->AsString();
}

// Nothing happens between the two calls because the table has already changed; the reset makes the
// views drop their old indexes and ask for the row count again.
void ControleEstoqueModel::recarregar() {
    beginResetModel();
    endResetModel();
}

void ControleEstoqueModel::linhaAlterada(int linha) {
    Q_EMIT dataChanged(index(linha), index(linha));
}
