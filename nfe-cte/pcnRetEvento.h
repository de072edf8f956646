#pragma once

// The result of one registered event (the infEvento of a retEvento), as the event reception
// answer and a distributed processed event both carry it; one reader serves both.

#include "pcnConversao.h"
#include "pcnLeitor.h"
#include "pcnSignature.h"

#include <QDateTime>
#include <QString>

struct TRetEventoLido {
    QString Id;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    QString chDFe;
    // The event code as received: each document kind converts it with its own table.
    QString tpEvento;
    QString xEvento;
    int nSeqEvento = 0;
    // The recipient's CNPJ, or its CPF when it is a person.
    QString CNPJDest;
    QString emailDest;
    int cOrgaoAutor = 0;
    QDateTime dhRegEvento;
    QString nProt;
};

// Reads the fields of the group `Leitor` holds now (a retEvento or its infEvento); the key is the
// element "ch" + `tpDFe` (chNFe, chCTe).
TRetEventoLido LerRetEvento(TLeitor& Leitor, const QString& tpDFe);

// Copies into an event result the fields every reader keeps; the key, the event type, the
// recipient's e-mail and the author's body are the caller's.
template <class RetInfEvento>
void CopiarRetEventoLido(const TRetEventoLido& lido, RetInfEvento& r) {
    r.Id = lido.Id;
    r.tpAmb = lido.tpAmb;
    r.verAplic = lido.verAplic;
    r.cOrgao = lido.cOrgao;
    r.cStat = lido.cStat;
    r.xMotivo = lido.xMotivo;
    r.xEvento = lido.xEvento;
    r.nSeqEvento = lido.nSeqEvento;
    r.CNPJDest = lido.CNPJDest;
    r.dhRegEvento = lido.dhRegEvento;
    r.nProt = lido.nProt;
}

// Reads the first Signature element of the event `Leitor` holds (level 2) into `signature`;
// nothing when there is none.
void LerAssinaturaDoEvento(TLeitor& Leitor, TSignature& signature);
