#pragma once

#include <QPoint>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// What a test sees of its windows on the X screen, apart from what Qt believes of them: whether the
// window manager manages a window, and where its frame lies.
namespace TelaX11 {

using Conexao = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;
template <typename T>
using Resposta = std::unique_ptr<T, decltype(&std::free)>;

// A connection of its own to the screen DISPLAY names (an error-state one when there is none).
Conexao conectar();
xcb_atom_t atomo(xcb_connection_t* c, const char* nome);

struct Estado {
    bool gerenciada = false; // framed by the window manager (a withdrawn window is not)
    bool mapeada = false;    // viewable
    QPoint moldura;          // the top-left corner of its frame on the screen, when it is managed
};
Estado estado(xcb_connection_t* c, xcb_window_t janela);

// Asks for `janela` to be moved, as another client (a pager, a user's tool) does: the window
// manager moves it, and the program learns of it only by the manager's notice.
void mover(xcb_connection_t* c, xcb_window_t janela, QPoint ondeFica);

} // namespace TelaX11
