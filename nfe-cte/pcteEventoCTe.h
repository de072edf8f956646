#pragma once

// One CT-e event as sent (its identification and details) and its result as registered by the
// authority.

#include "pcnConversao.h"
#include "pcteConversaoCTe.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <vector>

enum class TpcteTipoCTe { tcNormal, tcComplemento, tcAnulacao, tcSubstituto, tcGTVe };

namespace cte {

struct TInfCorrecaoCollectionItem {
    QString grupoAlterado;
    QString campoAlterado;
    QString valorAlterado;
    int nroItemAlterado = 0;
};

struct TInfEspecieCollectionItem {
    TEspecie tpEspecie = TEspecie::teNumerario;
    double vEspecie = 0;
};

struct TInfRemDest {
    QString CNPJCPF;
    QString IE;
    QString UF;
    QString xNome;
};

struct TInfGTVCollectionItem {
    QString nDoc;
    QString id;
    QString serie;
    QString subserie;
    QDate dEmi;
    int nDV = 0;
    double qCarga = 0;
    std::vector<TInfEspecieCollectionItem> infEspecie;
    TInfRemDest rem;
    TInfRemDest dest;
    QString placa;
    QString UF;
    QString RNTRC;
};

struct TInfEntregaCollectionItem {
    QString chNFe;
};

class TDetEvento {
public:
    QString descEvento;
    QString nProt;
    QString xJust;
    QString xOBS;
    double vICMS = 0;
    double vICMSST = 0;
    double vTPrest = 0;
    double vCarga = 0;
    TpcteTomador toma = TpcteTomador::tmRemetente;
    QString UF;
    QString CNPJCPF;
    QString IE;
    TpcteModal modal = TpcteModal::mdRodoviario;
    QString UFIni;
    QString UFFim;
    TpcteTipoCTe tpCTe = TpcteTipoCTe::tcNormal;
    QDateTime dhEmi;
    QString xRegistro;
    QString nDoc;
    std::vector<TInfCorrecaoCollectionItem> infCorrecao;
    const QString& xCondUso() const { return m_xCondUso; }
    // Whatever is given, the conditions of use are the fixed text the authority requires.
    void SetxCondUso(const QString& value);
    std::vector<TInfGTVCollectionItem> infGTV;
    QDateTime dhEntrega;
    QString xNome;
    QString hashEntrega;
    QDateTime dhHashEntrega;
    double latitude = 0;
    double longitude = 0;
    std::vector<TInfEntregaCollectionItem> infEntrega;
    QString nProtCE;
    QDateTime dhTentativaEntrega;
    int nTentativa = 0;
    TtpMotivo tpMotivo = TtpMotivo::tmNaoEncontrado;
    QString xJustMotivo;
    QString hashTentativaEntrega;
    QDateTime dhHashTentativaEntrega;
    QString nProtIE;

private:
    QString m_xCondUso;
};

class TInfEvento {
public:
    QString Id;
    // The receiving body; when unset, the state in the access key's first two digits.
    int cOrgao() const;
    void SetcOrgao(int value) { m_cOrgao = value; }
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taHomologacao;
    // The author's CNPJ or CPF.
    QString CNPJ;
    QString chCTe;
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
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    QString chCTe;
    TpcnTpEvento tpEvento = TpcnTpEvento::teNaoMapeado;
    QString xEvento;
    int nSeqEvento = 0;
    QString CNPJDest;
    QString emailDest;
    QDateTime dhRegEvento;
    QString nProt;
    // The processed event.
    QString XML;
    // The full path of the saved processed event.
    QString NomeArquivo;
};

} // namespace cte
