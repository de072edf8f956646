#pragma once

#include "TFDMemTableModel.h"

// An issued-documents list over its in-memory table: the chosen columns and the painting rules of
// the NF-e or CT-e list, given as the roles of GerenciarModel (PapelGerenciar) so that
// GerenciarDelegate draws them and tests read them.
class EmitidosModel : public TFDMemTableModel {
    Q_OBJECT
public:
    enum class Lista { NFe, CTe };

    EmitidosModel(TFDMemTable& tabela, QList<TFDMemTableColuna> colunas, Lista lista,
                  QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QVariant papel(const QString& campo, const QString& valor, int role) const;

    Lista m_lista;
};
