#pragma once

#include <QString>

class QAbstractItemView;
class QLabel;

// The note a list shows when a search or load finds nothing.
inline const QString textoListaVazia = QStringLiteral("Nenhum registro encontrado.");

// Shows `texto` in the middle of the list while its model holds no row after it was loaded: from
// the first reset of the model (a search, a reload, a list cleared to be filled again) until rows
// arrive. Before any load the list stays blank, as a window that waits for its search opens. The
// note goes wherever the list goes (hidden with it, under an overlay with it) and lets clicks
// through. Call after the list's model is set; the note follows that model. Returns the note.
QLabel* avisarListaVazia(QAbstractItemView* lista, const QString& texto = textoListaVazia);

// The note of a list, or nullptr when it has none.
QLabel* avisoListaVazia(const QAbstractItemView* lista);

// The list was emptied without a search (a window opening, or changing company, clears what it
// showed): it stays blank, without the note, until its next load.
void listaAguardaBusca(QAbstractItemView* lista);
