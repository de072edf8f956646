#include "PinturaNaEspera.h"

#include "Tarefas.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>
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

// The window whose paint draws `objeto`: itself when it is a window, else the nearest window that
// owns it; none for an object no window owns.
const QWidget* janelaDe(const QObject* objeto) {
    for (const QObject* o = objeto; o; o = o->parent())
        if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow())
            return static_cast<const QWidget*>(o);
    return nullptr;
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
    // An object whose end began is being destroyed, or its owner is, and may be half gone: the
    // window that draws it is left alone, and so is every window it owns. The windows that own
    // that one stay painted (the main window, while a management window it opened ends): an owner
    // that is itself being destroyed has either begun its own end (every window's destructor
    // does, first) or, once in the toolkit's part of its destruction, been hidden before its
    // children go.
    const std::vector<const QObject*> lista = tarefas::emEncerramento();
    const std::unordered_set<const QObject*> encerrando(lista.begin(), lista.end());
    std::unordered_set<const QWidget*> desenhamUmFim;
    for (const QObject* o : lista)
        if (const QWidget* janela = janelaDe(o))
            desenhamUmFim.insert(janela);
    std::vector<QPointer<QWidget>> janelas;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && desenhamUmFim.count(w) == 0 && !dentroDe(w, encerrando))
            janelas.emplace_back(w);
    pintando = true;
    const auto fim = qScopeGuard([] { pintando = false; });
    // Guarded: what a paint runs may destroy a window.
    for (const QPointer<QWidget>& w : janelas)
        if (w && w->isVisible())
            w->repaint();
}

} // namespace

namespace PinturaNaEspera {

void instalar() {
    tarefas::definirPintura(&pintar);
}

} // namespace PinturaNaEspera
