#pragma once

// One NF-e event as sent (its identification and details) and its result as registered by the
// authority.

#include "pcnConversao.h"
#include "pcnConversaoNFe.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace nfe {

struct TDestinatario {
    QString UF;
    QString CNPJCPF;
    QString idEstrangeiro;
    QString IE;
};

struct TItemPedido {
    int numItem = 0;
    double qtdeItem = 0;
};

struct TAutXML {
    QString CNPJCPF;
};

class TDetEvento {
public:
    QString versao;
    QString descEvento;
    QString xCorrecao;
    const QString& xCondUso() const { return m_xCondUso; }
    // An empty text stands for the fixed conditions of use of the correction letter.
    void SetxCondUso(const QString& value);
    QString nProt;
    QString xJust;
    int cOrgaoAutor = 0;
    TpcnTipoAutor tpAutor = TpcnTipoAutor::taEmpresaEmitente;
    QString verAplic;
    QDateTime dhEmi;
    TpcnTipoNFe tpNF = TpcnTipoNFe::tnSaida;
    QString IE;
    TDestinatario dest;
    double vNF = 0;
    double vICMS = 0;
    double vST = 0;
    std::vector<TItemPedido> itemPedido;
    QString idPedidoCancelado;
    QString chNFeRef;
    QDateTime dhEntrega;
    QString nDoc;
    QString xNome;
    double latGPS = 0;
    double longGPS = 0;
    QString hashComprovante;
    QDateTime dhHashComprovante;
    QString nProtEvento;
    std::vector<TAutXML> autXML;
    TAutorizacao tpAutorizacao = TAutorizacao::taNaoPermite;

private:
    QString m_xCondUso;
};

class TInfEvento {
public:
    QString ID;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taHomologacao;
    // The author's CNPJ or CPF.
    QString CNPJ;
    // The receiving body; when unset, the state in the access key's first two digits.
    int cOrgao() const;
    void SetcOrgao(int value) { m_cOrgao = value; }
    QString chNFe;
    QDateTime dhEvento;
    TpcnTpEvento tpEvento = TpcnTpEvento::teNaoMapeado;
    int nSeqEvento = 0;
    QString versaoEvento;
    TDetEvento detEvento;

    QString DescEvento() const;
    // The six-digit event code; empty for a type without one.
    QString TipoEvento() const;

private:
    int m_cOrgao = 0;
};

class TRetInfEvento {
public:
    QString Id;
    // The full path of the saved processed event.
    QString NomeArquivo;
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
    QStringList chNFePend;
    QString XML;
};

// Whether the type is one of the recipient's four manifestations about a note.
bool ManifestacaoDoDestinatario(TpcnTpEvento tipo);

} // namespace nfe
