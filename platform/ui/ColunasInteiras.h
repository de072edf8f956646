#pragma once

#include <QList>
#include <Qt>

class QAbstractItemView;

// How a list's columns share its width. The columns that carry the point of a list — states,
// values, numbers, dates, keys, series, codes, pictures — are shown whole: each is as wide as its
// widest cell among the loaded rows, and as its header. The descriptive columns (names,
// descriptions, e-mails) take the width that is left, shared by what they hold, and elide; their
// cells give the full text as tooltip.
namespace ColunasInteiras {
// Horizontal header role (bool) by which a model marks a descriptive column.
inline constexpr int PapelDescritiva = Qt::UserRole + 40;
// Rows measured: the first page, which is what the user meets.
inline constexpr int linhasMedidas = 200;
} // namespace ColunasInteiras

// Sizes the columns of `lista` (a table or a tree view whose model is set) now and again whenever
// its model is reloaded or the list is resized. `larguras` are the widths the window would give
// (0 or missing: none): a point column keeps its given width where that cuts nothing and the
// columns still fit the list; a descriptive column uses it only to weigh its share.
void mostrarColunasInteiras(QAbstractItemView* lista, const QList<int>& larguras = {});
