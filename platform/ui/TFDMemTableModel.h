#pragma once

#include "TFDMemTable.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariant>

#include <vector>

// A column of the grid: the table's field, the title its header shows (the field's name when
// empty), and whether it is descriptive (a name, a description, an e-mail): such a column gives up
// width first and its cells give their full text as tooltip (ColunasInteiras.h).
struct TFDMemTableColuna {
    enum Tipo { Ponto, Descritiva };
    QString campo;
    QString titulo;
    Tipo tipo = Ponto;
};

// The grid's view of an in-memory table: one column per field (or per chosen field), one row per
// record. DisplayRole gives the field's text as the table gives it (dates day first, decimals with
// the user's separator); EditRole gives the stored value. Read-only.
//
// The model shows the rows as they were at the last recarregar(), not the table's live state: the
// table has a single current row, and painting must not move it while a window works with it.
class TFDMemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // All the table's fields, in their order.
    explicit TFDMemTableModel(TFDMemTable& tabela, QObject* parent = nullptr);
    // Only the fields named, in the order given. Throws Exception for a name the table does not declare.
    TFDMemTableModel(TFDMemTable& tabela, QList<TFDMemTableColuna> colunas, QObject* parent = nullptr);

    // Reads the table again, after it was filled, changed or reopened. The table's current row is
    // kept; a pending edit is posted first, as any move of the table does.
    void recarregar();

    TFDMemTable& tabela() const { return m_tabela; }
    // The field shown in a column; empty for a column out of range.
    QString campo(int coluna) const;
    // The column showing a field (compared without regard to case); -1 when none.
    int coluna(const QString& campo) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Coluna {
        int campo;     // index in the table's field declarations, and in a row's values
        TFieldDef def; // as declared when read: a later change of the table waits for recarregar()
        QString titulo;
        bool descritiva;
    };

    void lerColunas();
    void lerLinhas();

    TFDMemTable& m_tabela;
    QList<TFDMemTableColuna> m_escolhidas; // empty: every field
    std::vector<Coluna> m_colunas;
    std::vector<std::vector<QVariant>> m_linhas; // stored values, one entry per field of the table
};
