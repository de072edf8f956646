#pragma once

#include <QObject>

class AbaItens;
class ContextoGerenciar;
class ListaGerenciar;

// The items of the NF-e under the list's cursor, in their own tab: the button on the NF-e list, the
// tab among the window's pages, and what the tab needs from the window.
class ItensGerenciar : public QObject {
    Q_OBJECT
public:
    ItensGerenciar(ContextoGerenciar& contexto, ListaGerenciar& lista);

    // Hands the opening's login record and rights to the tab.
    void preparar();
    void btnItensNFClick();

    AbaItens* abaItens() const { return m_abaItens; }
    bool naAbaItens() const;

private:
    ContextoGerenciar& m_contexto;
    ListaGerenciar& m_lista;
    AbaItens* m_abaItens = nullptr;
};
