/*
 * Flattens the rows of a list into view items, so that a plain list view can show group headers
 * between the rows. definir builds m_itens from m_linhas, each item holding either a header text
 * or an index into m_linhas, and data and flags answer through that item. The two lists must
 * therefore change together, inside one model reset.
 */
#include "EdocumentosModel.h"

#include "TField.h"

EdocumentosModel::EdocumentosModel(Lista lista, QObject* parent)
    : QAbstractListModel(parent)
    , m_lista(lista) {}

void EdocumentosModel::definir(const QList<QVariantMap>& linhas, const QString& grupo) {
    beginResetModel();
    m_linhas = linhas;
    m_itens.clear();
    QString anterior;
    for (int i = 0; i < m_linhas.size(); ++i) {
        if (!grupo.isEmpty()) {
            const QString valor = m_linhas[i].value(grupo).toString();
            // A header starts when the value changes, so rows should arrive ordered by the group
            // column: A, A, B gives headers at positions 0 and 3, while A, B, A gives three
            // headers. The i == 0 test covers a first group with an empty value, which equals the
            // initial anterior.
            if (i == 0 || valor != anterior)
                m_itens.append({valor.isEmpty() ? QStringLiteral(" ") : valor, -1});
            anterior = valor;
        }
        m_itens.append({QString(), i});
    }
    endResetModel();
}

QList<QVariantMap> EdocumentosModel::linhasDe(TFDMemTable& tabela) {
    QList<QVariantMap> out;
    if (!tabela.Active() || tabela.IsEmpty())
        return out;
    for (tabela.First(); !tabela.Eof(); tabela.Next()) {
        QVariantMap linha;
        for (int c = 0; c < tabela.FieldCount(); ++c) {
            const TField* f = tabela.Fields(c);
            linha[f->FieldName()] = f->IsNull() ? QVariant() : f->Value();
        }
        out << linha;
    }
    tabela.First();
    return out;
}

// View positions and row numbers differ once headers exist: in a grouped list row 0 sits at
// position 1.
int EdocumentosModel::posicaoDaLinha(int linha) const {
    for (int i = 0; i < m_itens.size(); ++i)
        if (m_itens[i].linha == linha)
            return i;
    return -1;
}

int EdocumentosModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_itens.size());
}

QVariant EdocumentosModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_itens.size())
        return {};
    const Item& item = m_itens[index.row()];
    const bool cabecalho = item.linha < 0;
    switch (role) {
    case CabecalhoRole:
        return cabecalho;
    case LinhaRole:
        return item.linha;
    case CamposRole:
        return cabecalho ? QVariantMap() : m_linhas[item.linha];
    case Qt::DisplayRole: {
        if (cabecalho)
            return item.cabecalho;
        const QVariantMap& c = m_linhas[item.linha];
        switch (m_lista) {
        case Lista::Lotes:
            return c.value(QStringLiteral("LTSDOC_FK_PROTOCOLO"));
        case Lista::ArquivosLote:
            return c.value(QStringLiteral("ARQ_NOME_ARQUIVO"));
        case Lista::Envio:
            return c.value(QStringLiteral("NomeArquivo"));
        }
        return {};
    }
    default:
        return {};
    }
}

Qt::ItemFlags EdocumentosModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return index.data(CabecalhoRole).toBool() ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
