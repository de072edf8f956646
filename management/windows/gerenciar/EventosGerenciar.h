#pragma once

#include <QObject>

class ContextoGerenciar;
class ListaGerenciar;
class TAbaEventos;

// The event lists of the management window and the hand-off of a note to Zededa: the events of the
// current note in their own tab, and Zededa started on the note, after which the NF-e list is read
// again with what it recorded.
class EventosGerenciar : public QObject {
    Q_OBJECT
public:
    EventosGerenciar(ContextoGerenciar& contexto, ListaGerenciar& lista);

    void btnEventosClick();
    void btnEventoCTeClick();
    void btnVoltarEventosNFeClick();
    void acConsultaEventosExecute();

    bool naAbaEventos() const;
    TAbaEventos* abaEventos() const { return m_abaEventos; }
    bool viewEventosCTe() const { return ViewEventosCTe; }

private:
    void abrirEventos(bool cte);

    ContextoGerenciar& m_contexto;
    ListaGerenciar& m_lista;
    TAbaEventos* m_abaEventos = nullptr;
    bool ViewEventosCTe = false;
};
