#include "PinturaNaEspera.h"

#include "Tarefas.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <unordered_set>
#include <vector>

namespace {

// Set while this paints: a paint that leads to another wait of the helper paints nothing more.
bool pintando = false;

// Whether `objeto` or one of its owners is in `conjunto`.
bool dentroDe(const QObject* objeto, const std::unordered_set<const QObject*>& conjunto) {
    for (const QObject* o = objeto; o; o = o->parent())
        if (conjunto.count(o) != 0)
            return true;
    return false;
}

// Called by a wait of the helper on the UI thread. It paints with QWidget::repaint, which sends the
// paint straight to the widgets and flushes it to the screen, taking nothing from the event queue:
// the wait may run inside a destructor, where a deferred delete or a timer delivered would act on
// a window half gone, and an event filter that held them back would lose what it took (a
// single-shot timer never fires again).
//
// Each window is repainted whole, not only where an update was asked for: the window system's
// exposes (a window uncovered, on X11 without a compositor) wait in the event queue unread, and
// until they are read the toolkit does not know which part to paint, while the screen shows in that
// part whatever covered it. A whole repaint covers them as it covers every update asked for, before
// or during the wait. A window never shown yet (its first expose unread) cannot be painted before
// its first expose: the toolkit paints only windows mapped on the screen.
void pintar() {
    if (pintando || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // A wait started inside a paint of the event loop: painting again would nest one paint in
    // another of the same window.
    for (const QWidget* w : QApplication::allWidgets())
        if (w->testAttribute(Qt::WA_WState_InPaintEvent))
            return;
    // An object whose end began is being destroyed, or its owner is: the windows holding it may
    // be half gone (an owner deletes its children after its own members are gone), and so may the
    // windows under it.
    const std::vector<const QObject*> lista = tarefas::emEncerramento();
    const std::unordered_set<const QObject*> encerrando(lista.begin(), lista.end());
    std::unordered_set<const QObject*> comAlgoEncerrando;
    for (const QObject* o : lista)
        for (const QObject* dono = o; dono; dono = dono->parent())
            comAlgoEncerrando.insert(dono);
    std::vector<QPointer<QWidget>> janelas;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && comAlgoEncerrando.count(w) == 0 && !dentroDe(w, encerrando))
            janelas.emplace_back(w);
    pintando = true;
    // Guarded: what a paint runs may destroy a window.
    for (const QPointer<QWidget>& w : janelas)
        if (w && w->isVisible())
            w->repaint();
    pintando = false;
}

} // namespace

namespace PinturaNaEspera {

void instalar() {
    tarefas::definirPintura(&pintar);
}

} // namespace PinturaNaEspera
