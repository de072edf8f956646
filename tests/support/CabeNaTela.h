#pragma once

#include <QStringList>

class QWidget;

// What keeps a shown window from being used whole on its screen: the window larger than the screen
// (a title bar and a panel taken from its height), a visible button, field or list out of the
// window's rect where no scroll area brings it into view, grid headers and dates cut. Empty when it
// fits.
QStringList problemasNaTela(const QWidget* janela);
