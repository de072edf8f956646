/*
 * Puts a sorting and row-hiding proxy between a list model and its grid. The selection filter is
 * one flag, tested row by row against the source model's ticks, and the grid setup wires proxy,
 * delegate and header once. What the grid calls a row is a proxy row, to be mapped to the source
 * before it indexes the table.
 */
#include "GerenciarFilterModel.h"

#include "AvisoListaVazia.h"
#include "ColunasInteiras.h"
#include "EstiloAplicacao.h"
#include "GerenciarDelegate.h"
#include "GerenciarModel.h"

#include <QHeaderView>
#include <QTableView>

void GerenciarFilterModel::setSomenteSelecionados(bool s) {
    m_somenteSelecionados = s;
    invalidateFilter();
}

bool GerenciarFilterModel::filterAcceptsRow(int linha, const QModelIndex&) const {
    // The cast is unchecked, so the source has to be a GerenciarModel, which is what `ligar` sets.
    const auto* m = static_cast<const GerenciarModel*>(sourceModel());
    return !m_somenteSelecionados || m->selecionado(linha);
}

void GerenciarFilterModel::ligar(QTableView* grade, GerenciarFilterModel* proxy, GerenciarModel* modelo,
                                 const QList<int>& larguras) {
    proxy->setSourceModel(modelo);
    proxy->setSortRole(Qt::EditRole);
    grade->setModel(proxy);
    grade->setItemDelegate(new GerenciarDelegate(grade));
    grade->verticalHeader()->hide();
    grade->setWordWrap(false);
    EstiloAplicacao::linhas(grade);
    grade->setEditTriggers(QAbstractItemView::AllEditTriggers);
    mostrarColunasInteiras(grade, larguras);
    avisarListaVazia(grade);
    // The header sorts the loaded rows, ascending, without a server read.
    grade->horizontalHeader()->setSectionsClickable(true);
    QObject::connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, grade,
                     [proxy](int coluna) { proxy->sort(coluna, Qt::AscendingOrder); });
}
