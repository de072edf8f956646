#pragma once

// The answer of the NF-e event reception service (retEnvEvento), also used to read the processed
// events (procEventoNFe) inside a protocol consultation.

#include "pcnConversao.h"
#include "pcnEventoNFe.h"
#include "pcnLeitor.h"
#include "pcnSignature.h"

#include <QDateTime>
#include <QString>

#include <vector>

class TRetEventoNFe {
public:
    qint64 idLote = 0;
    QString versao;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QString verAplic;
    TLeitor Leitor;
    int cStat = 0;
    int cOrgao = 0;
    QString xMotivo;
    std::vector<nfe::TRetInfEvento> retEvento;
    nfe::TInfEvento InfEvento;
    TSignature signature;
    QString XML;

    // Why the last LerXml stopped part-way: the text of the failure (a field that does not convert);
    // empty when it read to the end or found nothing to read. The services raise it.
    QString ErroLeitura;

    // Reads Leitor.Arquivo; false when it holds neither an event nor an answer, or a field of it
    // does not read (ErroLeitura says which).
    bool LerXml();
};
