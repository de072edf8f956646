#pragma once

// The request and answer of the national Distribuição DF-e service, shared by the NF-e and CT-e
// clients: distDFeInt is written, retDistDFeInt is read with its docZip documents (Base64 of a
// gzip-compressed XML each), which are decoded, inflated and summarised.

#include "pcnConversao.h"
#include "pcnGerador.h"
#include "pcnLeitor.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

class TDistDFeInt {
public:
    TDistDFeInt(QString Versao, QString NameSpace, QString tagGrupoMsg, QString tagconsChDFe,
                QString tagchDFe, bool GerarcUFAutor);

    TGerador Gerador;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taHomologacao;
    int cUFAutor = 0;
    QString CNPJCPF;
    QString ultNSU;
    QString NSU;
    QString Chave;

    // Writes the request; true when the writer recorded no alert.
    bool GerarXML();

    // An NSU as it travels: the decimal number (0 when empty or not a number) in exactly 15 digits.
    static QString NSUParaTexto(const QString& nsu);

private:
    QString m_versao, m_nameSpace, m_tagGrupoMsg, m_tagconsChDFe, m_tagchDFe;
    bool m_gerarcUFAutor;
};

struct TresDFe {
    QString chDFe;
    QString CNPJCPF;
    QString xNome;
    QString IE;
    QDateTime dhEmi;
    TpcnTipoNFe tpNF = TpcnTipoNFe::tnEntrada;
    double vNF = 0;
    QString digVal;
    QDateTime dhRecbto;
    QString nProt;
    TSituacaoDFe cSitDFe = TSituacaoDFe::snAutorizado;
};

struct TresEvento {
    int cOrgao = 0;
    QString CNPJCPF;
    QString chDFe;
    QDateTime dhEvento;
    TpcnTpEvento tpEvento = TpcnTpEvento::teNaoMapeado;
    int nSeqEvento = 0;
    QString xEvento;
    QDateTime dhRecbto;
    QString nProt;
};

struct TitensAverbados {
    QDateTime dhEmbarque;
    QDateTime dhAverbacao;
    QString nDue;
    int nItem = 0;
    int nItemDue = 0;
    int qItem = 0;
    int motAlteracao = 0;
};

struct TprocEvento_DetEvento {
    QString versao, descEvento, nProt, xJust, xCorrecao;
    int tpAutor = 0;
    QString verAplic;
    struct {
        QString chCTe;
        TpcteModal modal = TpcteModal::mdRodoviario;
        QDateTime dhEmi;
        QString nProt;
        QDateTime dhRecbto;
    } CTe;
    struct {
        QString CNPJ, IE, xNome;
    } emit;
    std::vector<TitensAverbados> itensAverbados;
};

struct TprocEvento_RetInfEvento {
    QString Id;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    QString chDFe;
    TpcnTpEvento tpEvento = TpcnTpEvento::teNaoMapeado;
    QString xEvento;
    int nSeqEvento = 0;
    QString CNPJDest;
    QString emailDest;
    int cOrgaoAutor = 0;
    QDateTime dhRegEvento;
    QString nProt;
};

struct TprocEvento {
    QString Id;
    int cOrgao = 0;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QString CNPJ;
    QString chDFe;
    QDateTime dhEvento;
    TpcnTpEvento tpEvento = TpcnTpEvento::teNaoMapeado;
    int nSeqEvento = 0;
    QString verEvento;
    TprocEvento_DetEvento detEvento;
    TprocEvento_RetInfEvento RetinfEvento;
};

struct TdocZipCollectionItem {
    QString NSU;
    TSchemaDFe schema = TSchemaDFe::schresNFe;
    QString InfZip;
    TresDFe resDFe;
    TresEvento resEvento;
    TprocEvento procEvento;
    QString XML;
    QString NomeArq;
};

class TRetDistDFeInt {
public:
    explicit TRetDistDFeInt(QString tpDFe)
        : m_tpDFe(std::move(tpDFe)) {}

    TLeitor Leitor;
    QString versao;
    TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    QDateTime dhResp;
    QString ultNSU;
    QString maxNSU;
    QString XML;
    std::vector<TdocZipCollectionItem> docZip;

    const QString& tpDFe() const { return m_tpDFe; }
    // Reads Leitor.Arquivo. False when it holds no retDistDFeInt. Throws Exception when the answer
    // holds more documents than the service delivers, or its documents decompress beyond
    // `limiteResposta`, or a document cannot be decoded or inflated, is not well-formed XML or
    // carries a document type declaration (the documents read before it stay in the list).
    bool LerXml();

    // A decompressed document is never larger than this.
    static constexpr qsizetype limiteDocumento = 16 * 1024 * 1024;
    // The service delivers at most fifty documents per answer; more means a damaged answer.
    static constexpr int maxDocumentos = 50;
    // All the documents of one answer together, decompressed, never pass this. Fifty real documents
    // stay far below it; it bounds what one hostile answer can make the program hold.
    static constexpr qsizetype limiteResposta = 64 * 1024 * 1024;

private:
    void lerDocumento(const QString& documento, TdocZipCollectionItem& item);
    void lerResumo(TLeitor& l, TdocZipCollectionItem& item);
    void lerResumoEvento(TLeitor& l, TdocZipCollectionItem& item);
    void lerDocumentoProcessado(TLeitor& l, TdocZipCollectionItem& item);
    void lerEventoProcessado(TLeitor& l, TdocZipCollectionItem& item);
    QString m_tpDFe;
};
