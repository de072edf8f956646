#pragma once

class QApplication;
class QString;

// The program's one look: a style sheet carried as a resource, with the palette it is drawn on.
// Applied once to the application, before its first window; a window's own style sheet then holds
// only what is its alone (tile, legend and status colours).
namespace EstiloAplicacao {

// The style sheet as the resource holds it.
QString folha();

void aplicar(QApplication& app);

} // namespace EstiloAplicacao
