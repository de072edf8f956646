#pragma once

#include <QList>
#include <QSortFilterProxyModel>

class QTableView;
class GerenciarModel;

// A management list as a grid shows it: a header click sorts by the stored values, and while asked
// to only the selected rows are shown (the operations on a selection work on those).
class GerenciarFilterModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSomenteSelecionados(bool s);

    // Sets `grade` up over `modelo` through `proxy`: the painting delegate, rows 30 high, the column
    // widths (0 keeps the default) and the sorting header.
    static void ligar(QTableView* grade, GerenciarFilterModel* proxy, GerenciarModel* modelo,
                      const QList<int>& larguras);

protected:
    bool filterAcceptsRow(int linha, const QModelIndex&) const override;

private:
    bool m_somenteSelecionados = false;
};
