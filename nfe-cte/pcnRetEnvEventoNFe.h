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

    // Reads Leitor.Arquivo; false when it holds neither an event nor an answer.
    bool LerXml();
};
