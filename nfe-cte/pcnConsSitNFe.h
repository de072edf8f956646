#pragma once

// The NF-e protocol consultation: the request consSitNFe and the answer retConsSitNFe with its
// authorisation protocol, cancellation data and processed events.

#include "pcnConversao.h"
#include "pcnGerador.h"
#include "pcnLeitor.h"
#include "pcnRetEnvEventoNFe.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class TConsSitNFe {
public:
    TGerador Gerador;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taHomologacao;
    QString chNFe;
    QString Versao;
    bool GerarXML();
};

// The authorisation protocol of an NF-e, as read from an answer.
struct TProcNFe {
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QString verAplic;
    QString chNFe;
    QDateTime dhRecbto;
    QString nProt;
    QString digVal;
    int cStat = 0;
    QString xMotivo;
    QString Versao;
    int cMsg = 0;
    QString xMsg;
    QString XML_NFe;
    QString XML_prot;
};

struct TRetCancNFe {
    QString versao;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QDateTime dhRecbto;
    int cStat = 0;
    int cUF = 0;
    QString chNFE;
    QString verAplic;
    QString nProt;
    QString xMotivo;
};

class TRetConsSitNFe {
public:
    TLeitor Leitor;
    QString versao;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;
    QDateTime dhRecbto;
    QString chNfe;
    TProcNFe protNFe;
    TRetCancNFe retCancNFe;
    std::vector<std::unique_ptr<TRetEventoNFe>> procEventoNFe;
    QString nRec;
    QString XMLprotNFe;
    // Why the last LerXml stopped part-way: the text of the failure (a field that does not convert);
    // empty when it read to the end or found nothing to read. The services raise it.
    QString ErroLeitura;

    // Reads Leitor.Arquivo; false when it holds no answer, or a field of it or of an event inside
    // does not read (ErroLeitura says which).
    bool LerXml();
};
