#include "TelaX11.h"

#include <cstring>

namespace TelaX11 {

Conexao conectar() {
    return Conexao(xcb_connect(nullptr, nullptr), &xcb_disconnect);
}

xcb_atom_t atomo(xcb_connection_t* c, const char* nome) {
    const Resposta<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(nome)), nome),
                              nullptr),
        &std::free);
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

Estado estado(xcb_connection_t* c, xcb_window_t janela) {
    Estado e;
    const Resposta<xcb_query_tree_reply_t> arvore(xcb_query_tree_reply(c, xcb_query_tree(c, janela), nullptr),
                                                  &std::free);
    const Resposta<xcb_get_window_attributes_reply_t> atributos(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, janela), nullptr), &std::free);
    if (!arvore || !atributos)
        return e;
    e.mapeada = atributos->map_state == XCB_MAP_STATE_VIEWABLE;
    // The manager puts each window it manages in a frame of its own on the root window, and gives it
    // back to the root window when the window is withdrawn.
    e.gerenciada = arvore->parent != arvore->root;
    if (!e.gerenciada)
        return e;
    const Resposta<xcb_get_geometry_reply_t> moldura(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, arvore->parent), nullptr), &std::free);
    if (moldura)
        e.moldura = QPoint(moldura->x, moldura->y);
    return e;
}

void mover(xcb_connection_t* c, xcb_window_t janela, QPoint ondeFica) {
    const uint32_t valores[] = {static_cast<uint32_t>(ondeFica.x()), static_cast<uint32_t>(ondeFica.y())};
    xcb_configure_window(c, janela, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, valores);
    xcb_flush(c);
}

} // namespace TelaX11
