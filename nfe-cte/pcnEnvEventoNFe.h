#pragma once

// A lot of NF-e events and its writer: the envEvento message the event reception service receives.

#include "ColecaoDeEventos.h"
#include "pcnEventoNFe.h"
#include "pcnGerador.h"
#include "pcnSignature.h"

#include <QString>

namespace nfe {

class TInfEventoCollectionItem {
public:
    TInfEvento InfEvento;
    TSignature signature;
    TRetInfEvento RetInfEvento;
    QString XML;
};

using TInfEventoCollection = TColecaoDeEventos<TInfEventoCollectionItem>;

} // namespace nfe

class TEventoNFe {
public:
    TGerador Gerador;
    qint64 idLote = 0;
    nfe::TInfEventoCollection Evento;
    // The layout version of the message, "0.00".
    QString Versao;

    // Writes the lot into Gerador; true when the writer recorded no alert.
    bool GerarXML();
};
