#pragma once

// A lot of NF-e events and its writer: the envEvento message the event reception service receives.

#include "pcnEventoNFe.h"
#include "pcnGerador.h"
#include "pcnSignature.h"

#include <QString>

#include <memory>
#include <vector>

namespace nfe {

class TInfEventoCollectionItem {
public:
    TInfEvento InfEvento;
    TSignature signature;
    TRetInfEvento RetInfEvento;
    QString XML;
};

class TInfEventoCollection {
public:
    TInfEventoCollectionItem& New();
    TInfEventoCollectionItem& Add() { return New(); }
    TInfEventoCollectionItem& Items(int i) { return *m_itens.at(static_cast<size_t>(i)); }
    const TInfEventoCollectionItem& Items(int i) const { return *m_itens.at(static_cast<size_t>(i)); }
    void Clear() { m_itens.clear(); }
    int Count() const { return static_cast<int>(m_itens.size()); }

private:
    std::vector<std::unique_ptr<TInfEventoCollectionItem>> m_itens;
};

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
