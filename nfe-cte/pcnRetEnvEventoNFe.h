#pragma once

// The answer of the NF-e event reception service (retEnvEvento), also used to read the processed
// events (procEventoNFe) inside a protocol consultation.

#include "pcnConversao.h"
#include "pcnLeitor.h"
#include "pcnSignature.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace nfe {

// The request part of an event as read back.
struct TInfEvento {
    QString ID;
    int cOrgao = 0;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QString CNPJ;
    QString chNFe;
    QDateTime dhEvento;
    TpcnTpEvento tpEvento = TpcnTpEvento::teNaoMapeado;
    int nSeqEvento = 0;
    QString versaoEvento;
    struct {
        QString descEvento, xCorrecao, xCondUso, nProt, xJust;
        int cOrgaoAutor = 0;
        TpcnTipoAutor tpAutor = TpcnTipoAutor::taEmpresaEmitente;
        QString verAplic;
    } detEvento;
};

// The result of one event.
struct TRetInfEvento {
    QString Id;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    QString chNFe;
    TpcnTpEvento tpEvento = TpcnTpEvento::teNaoMapeado;
    QString xEvento;
    int nSeqEvento = 0;
    QString CNPJDest;
    QString emailDest;
    int cOrgaoAutor = 0;
    QDateTime dhRegEvento;
    QString nProt;
    QString XML;
    QString NomeArquivo;
    QStringList chNFePend;
};

} // namespace nfe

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
