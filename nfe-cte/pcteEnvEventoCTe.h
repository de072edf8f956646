#pragma once

// The CT-e event list and the writer of the eventoCTe request the event reception service receives.

#include "ColecaoDeEventos.h"
#include "pcnGerador.h"
#include "pcnSignature.h"
#include "pcteEventoCTe.h"

#include <QString>

namespace cte {

// The CT-e namespace of the event messages.
constexpr const char* nameSpace = "http://www.portalfiscal.inf.br/cte";

class TInfEventoCollectionItem {
public:
    TInfEvento InfEvento;
    TRetInfEvento RetInfEvento;
    TSignature signature;
};

using TInfEventoCollection = TColecaoDeEventos<TInfEventoCollectionItem>;

} // namespace cte

// The writer's options; of them only ValidarInscricoes is read (the GTV's parties).
struct TEventoCTeOpcoes {
    bool AjustarTagNro = true;
    bool NormatizarMunicipios = false;
    bool ValidarInscricoes = false;
    bool ValidarListaServicos = false;
};

class TEventoCTe {
public:
    TGerador Gerador;
    TEventoCTeOpcoes Opcoes;
    qint64 idLote = 0;
    cte::TInfEventoCollection Evento;
    // The service version, "0.00".
    QString Versao;
    TVersaoCTe VersaoDF = TVersaoCTe::ve300;

    // Writes the request of the first event into Gerador and gives it its Id; true when the writer
    // recorded no alert.
    bool GerarXML();
};
