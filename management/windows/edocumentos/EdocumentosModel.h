#pragma once

#include "TFDMemTable.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

// The rows of one of the e-documents lists (lots, the files of a lot, the files of the lot being
// sent), each a map of its columns, with a header item before each group when the list is grouped.
class EdocumentosModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Lista { Lotes, ArquivosLote, Envio };
    enum Papel {
        CamposRole = Qt::UserRole + 1, // QVariantMap of the row's columns (empty for a header)
        CabecalhoRole,                 // true for a group header
        LinhaRole,                     // the row's position in the list's rows, -1 for a header
    };

    explicit EdocumentosModel(Lista lista, QObject* parent = nullptr);

    Lista lista() const { return m_lista; }
    // Replaces the rows; with `grupo` set a header (the column's value) goes before each run of rows
    // that share it.
    void definir(const QList<QVariantMap>& linhas, const QString& grupo = QString());
    // The rows of a table, from the first to the last.
    static QList<QVariantMap> linhasDe(TFDMemTable& tabela);

    const QList<QVariantMap>& linhas() const { return m_linhas; }
    // The view position of a row (-1 when there is none).
    int posicaoDaLinha(int linha) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Item {
        QString cabecalho; // set for a header
        int linha = -1;
    };
    Lista m_lista;
    QList<QVariantMap> m_linhas;
    QList<Item> m_itens;
};
