#pragma once

// The answer of the CT-e event reception service (retEventoCTe); also reads an event document back.

#include "pcnConversao.h"
#include "pcnLeitor.h"
#include "pcnSignature.h"
#include "pcteEventoCTe.h"

#include <QString>

#include <vector>

namespace cte {

class TRetInfEventoCollectionItem {
public:
    TRetInfEvento RetInfEvento;
};

} // namespace cte

class TRetEventoCTe {
public:
    TLeitor Leitor;
    qint64 idLote = 0;
    QString versao;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    cte::TInfEvento InfEvento;
    TSignature signature;
    std::vector<cte::TRetInfEventoCollectionItem> retEvento;
    QString XML;

    // Why the last LerXml stopped part-way: the text of the failure (a field that does not convert);
    // empty when it read to the end or found nothing to read. The services raise it.
    QString ErroLeitura;

    // Reads Leitor.Arquivo; false when reading failed (ErroLeitura says why when a field did not read).
    bool LerXml();
};
