#pragma once

class QApplication;
class QString;
class QTableView;

// The program's one look: a style sheet carried as a resource, with the palette it is drawn on.
// Applied once to the application, before its first window; a window's own style sheet then holds
// only what is its alone (tile, legend and status colours).
namespace EstiloAplicacao {

// The style sheet as the resource holds it.
QString folha();

void aplicar(QApplication& app);

// Gives a grid's rows the height the style sheet's item rule sets for it. A grid draws its rows at
// its header's section size, which a style sheet cannot reach; this reads the sheet's height so
// that grids, trees and lists all take their row height from the one sheet. Without a sheet that
// says a height the style's own stays.
void linhas(QTableView* grade);

} // namespace EstiloAplicacao
