#pragma once

#include <QStringList>

class QWidget;

// What keeps a shown window from being used whole on its screen: the window larger than the screen
// (a title bar and a panel taken from its height), a visible button, field or list out of the
// window's rect where no scroll area brings it into view, grid headers and dates cut, the title, a
// tab's caption or a field's prompt cut, a text touching the window's left edge, a scroll bar that
// scrolls a sliver, a legend's text not strictly nearer to its own picture than to every other
// picture of the legend. Empty when it fits.
QStringList problemasNaTela(const QWidget* janela);

// The legend texts of a shown window (a label "txtImgX" or "txtX" is the caption of the picture
// "imgX") that are not strictly nearer to their own picture than to every other picture of the
// legend, measured where the labels draw them. Empty when each reads beside its own.
QStringList legendasForaDoPar(const QWidget* janela);

// What a notice shown over its window hides there: a text or picture (a legend's), a control, or a
// row a list shows. Empty when it covers nothing but empty room.
QStringList cobertoPeloAviso(const QWidget* aviso);
