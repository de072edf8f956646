#include "ColunasInteiras.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPointer>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace {

// Rows looked at for dates: the first page is what the user sees.
constexpr int linhasAmostra = 50;
// Room beside the text in a cell (the delegate's margins and the grid line).
constexpr int folgaCelula = 12;

bool pareceData(const QString& texto) {
    static const QRegularExpression data(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}"));
    return data.match(texto).hasMatch();
}

void ajustar(QTableView* grade) {
    const QAbstractItemModel* modelo = grade->model();
    if (!modelo)
        return;
    QHeaderView* cabecalho = grade->horizontalHeader();
    const int linhas = std::min(modelo->rowCount(), linhasAmostra);
    for (int c = 0; c < modelo->columnCount(); ++c) {
        if (grade->isColumnHidden(c) || cabecalho->sectionSize(c) == 0)
            continue;
        int precisa = cabecalho->isHidden() ? 0 : cabecalho->sectionSizeHint(c);
        for (int r = 0; r < linhas; ++r) {
            const QString texto = modelo->index(r, c).data().toString();
            if (pareceData(texto))
                precisa = std::max(precisa, grade->fontMetrics().horizontalAdvance(texto) + folgaCelula);
        }
        if (grade->columnWidth(c) < precisa)
            grade->setColumnWidth(c, precisa);
    }
}

} // namespace

void mostrarColunasInteiras(QTableView* grade) {
    ajustar(grade);
    QAbstractItemModel* modelo = grade->model();
    if (!modelo)
        return;
    // After the rows have arrived and the view has taken them.
    const auto depois = [alvo = QPointer<QTableView>(grade)] {
        QTimer::singleShot(0, alvo, [alvo] {
            if (alvo)
                ajustar(alvo);
        });
    };
    QObject::connect(modelo, &QAbstractItemModel::modelReset, grade, depois);
    QObject::connect(modelo, &QAbstractItemModel::rowsInserted, grade, depois);
    QObject::connect(modelo, &QAbstractItemModel::layoutChanged, grade, depois);
    QObject::connect(modelo, &QAbstractItemModel::headerDataChanged, grade, depois);
}
