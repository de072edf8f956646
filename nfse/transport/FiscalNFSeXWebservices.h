/*
 * Holds the data that NFS-e operations take in and give back, with enumerations for the query
 * kind, the method and the component status. TWebServices groups the response objects, which share
 * a base with the outcome flag, the message and envelope texts, and the lists of errors, alerts
 * and summaries. The query response also owns its input parameters, so its Clear must run before
 * they are filled, not after. Nothing here locks the shared state.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "TFiscalObjectList.h"

#include <memory>

namespace nfse {

enum class TtpConsulta {
    tcPorNumero,
    tcPorFaixa,
    tcPorPeriodo,
    tcServicoPrestado,
    tcServicoTomado,
    tcPorCodigoVerificacao
};
enum class TtpPeriodo { tpEmissao, tpCompetencia };
enum class TtpDocumento { tdNFSe, tdRPS };
enum class TtpRetorno { trXml, trPDF };
enum class TMetodo {
    tmRecepcionar,
    tmConsultarSituacao,
    tmConsultarLote,
    tmConsultarNFSePorRps,
    tmConsultarNFSe,
    tmConsultarNFSePorFaixa,
    tmConsultarNFSeServicoPrestado,
    tmConsultarNFSeServicoTomado,
    tmCancelarNFSe,
    tmGerar,
    tmGerarLote,
    tmRecepcionarSincrono,
    tmSubstituirNFSe,
    tmAbrirSessao,
    tmFecharSessao,
    tmTeste,
    tmTodos,
    tmGerarToken,
    tmEnviarEvento,
    tmConsultarEvento,
    tmConsultarDFe,
    tmConsultarParam
};

// What the component is doing; a query passes through consultation, sending and waiting.
enum class TStatusFiscalNFSe {
    stNFSeIdle,
    stNFSeRecepcao,
    stNFSeConsultaSituacao,
    stNFSeConsulta,
    stNFSeCancelamento,
    stNFSeSubstituicao,
    stNFSeImprimir,
    stNFSeEmail,
    stNFSeAbrirSessao,
    stNFSeFecharSessao,
    stNFSeAguardaProcesso,
    stNFSeEnvioWebService,
    stNFSeGerarToken,
    stNFSeConsultarEvento,
    stNFSeConsultarDFe,
    stNFSeConsultarParam
};

// The parameters of one NFS-e query. Dates are null when not given.
struct TInfConsultaNFSe {
    QString NumeroIniNFSe, NumeroFinNFSe, NumeroLote;
    QDateTime DataInicial, DataFinal;
    QString CNPJPrestador, IMPrestador, CNPJTomador, IMTomador, CNPJInter, IMInter, RazaoInter;
    // Back at 1 after each Clear of the response: a query left at page 3 is followed by one at
    // page 1 unless the caller sets it again.
    int Pagina = 1;
    TtpConsulta tpConsulta = TtpConsulta::tcPorNumero;
    TtpPeriodo tpPeriodo = TtpPeriodo::tpEmissao;
    TtpDocumento tpDocumento = TtpDocumento::tdNFSe;
    QString CadEconomico, SerieNFSe, CodServ, CodVerificacao;
    TtpRetorno tpRetorno = TtpRetorno::trXml;
};

// Errors and alerts use this same item; only the list that holds it tells them apart.
struct TNFSeEventoCollectionItem {
    QString Codigo, Descricao, Correcao;
};
using TNFSeEventoCollection = TFiscalObjectList<TNFSeEventoCollectionItem>;

struct TNFSeResumoCollectionItem {
    QString NumeroNota, CodigoVerificacao, NumeroRps, SerieRps;
    QDateTime Data;
};
using TNFSeResumoCollection = TFiscalObjectList<TNFSeResumoCollectionItem>;

// The outcome of one web-service operation.
class TNFSeWebserviceResponse {
public:
    TNFSeWebserviceResponse() = default;
    // Virtual so that deleting a query response through a base pointer also frees its parameter
    // record.
    virtual ~TNFSeWebserviceResponse() = default;
    TNFSeWebserviceResponse(const TNFSeWebserviceResponse&) = delete;
    TNFSeWebserviceResponse& operator=(const TNFSeWebserviceResponse&) = delete;

    // Resets field by field, so a field added to this class needs its own line there. A derived
    // class with state of its own overrides it and calls this version too.
    virtual void Clear();

    // False until some code sets it, so an operation that stops early reads as not successful.
    bool Sucesso = false;
    QString Situacao, NumeroNota, CodigoVerificacao, NumeroRps, SerieRps;
    QString ArquivoEnvio, ArquivoRetorno;
    QString EnvelopeEnvio, EnvelopeRetorno;

    // Second names of the message and the answer: the same fields.
    const QString& XmlEnvio() const { return ArquivoEnvio; }
    // Writes ArquivoEnvio itself: after SetXmlEnvio("<a/>"), ArquivoEnvio also reads "<a/>", and a
    // later write to either name replaces it.
    void SetXmlEnvio(const QString& v) { ArquivoEnvio = v; }
    const QString& XmlRetorno() const { return ArquivoRetorno; }
    void SetXmlRetorno(const QString& v) { ArquivoRetorno = v; }

    TNFSeEventoCollection& Erros() { return m_erros; }
    TNFSeEventoCollection& Alertas() { return m_alertas; }
    TNFSeResumoCollection& Resumos() { return m_resumos; }
    const TNFSeEventoCollection& Erros() const { return m_erros; }
    const TNFSeEventoCollection& Alertas() const { return m_alertas; }
    const TNFSeResumoCollection& Resumos() const { return m_resumos; }

private:
    TNFSeEventoCollection m_alertas;
    TNFSeEventoCollection m_erros;
    TNFSeResumoCollection m_resumos;
};

class TNFSeConsultaNFSeResponse : public TNFSeWebserviceResponse {
public:
    // Clear creates the parameter record, so it must run here or the accessors would dereference a
    // null pointer.
    TNFSeConsultaNFSeResponse() { TNFSeConsultaNFSeResponse::Clear(); }
    void Clear() override;

    // Clear puts this back to tmConsultarNFSe, so another method, such as tmConsultarNFSePorFaixa,
    // has to be chosen after Clear.
    TMetodo Metodo = TMetodo::tmConsultarNFSe;
    // A new record after every Clear: a reference taken before must not be used after.
    TInfConsultaNFSe& InfConsultaNFSe() { return *m_inf; }
    // Returns a const reference because a const unique_ptr would still give write access to the
    // record.
    const TInfConsultaNFSe& InfConsultaNFSe() const { return *m_inf; }

private:
    // Sole owner of the record; not null once the constructor has finished, since Clear ends by
    // filling it.
    std::unique_ptr<TInfConsultaNFSe> m_inf;
};

// The prepared parts of one request message, handed from one request step to the next.
struct TNFSeParamsResponse {
    QString Xml, TagEnvio, Prefixo, Prefixo2, NameSpace, NameSpace2, IdAttr, Versao;
    // Assigning a fresh object empties every string at once, so a field added later is reset
    // without a change here.
    void Clear() { *this = TNFSeParamsResponse(); }
};

// The responses of the operations this system does not run: they exist with the holder only.
class TNFSeEmiteResponse : public TNFSeWebserviceResponse {};
class TNFSeConsultaSituacaoResponse : public TNFSeWebserviceResponse {};
class TNFSeConsultaLoteRpsResponse : public TNFSeWebserviceResponse {};
class TNFSeConsultaNFSeporRpsResponse : public TNFSeWebserviceResponse {};
class TNFSeCancelaNFSeResponse : public TNFSeWebserviceResponse {};
class TNFSeSubstituiNFSeResponse : public TNFSeWebserviceResponse {};
class TNFSeGerarTokenResponse : public TNFSeWebserviceResponse {};
class TNFSeEnviarEventoResponse : public TNFSeWebserviceResponse {};
class TNFSeConsultarEventoResponse : public TNFSeWebserviceResponse {};
class TNFSeConsultarDFeResponse : public TNFSeWebserviceResponse {};
class TNFSeConsultarParamResponse : public TNFSeWebserviceResponse {};

namespace FiscalNFSeXWebservices {

// The holder of one response object per operation, for the component's whole life.
class TWebServices {
public:
    // Gerar and Emite have the same type but are separate objects: clearing one leaves the results
    // in the other.
    TNFSeEmiteResponse Gerar;
    TNFSeEmiteResponse Emite;
    TNFSeConsultaSituacaoResponse ConsultaSituacao;
    TNFSeConsultaLoteRpsResponse ConsultaLoteRps;
    TNFSeConsultaNFSeporRpsResponse ConsultaNFSeporRps;
    TNFSeConsultaNFSeResponse ConsultaNFSe;
    TNFSeCancelaNFSeResponse CancelaNFSe;
    TNFSeSubstituiNFSeResponse SubstituiNFSe;
    TNFSeGerarTokenResponse GerarToken;
    TNFSeEnviarEventoResponse EnviarEvento;
    TNFSeConsultarEventoResponse ConsultarEvento;
    TNFSeConsultarDFeResponse ConsultarDFe;
    TNFSeConsultarParamResponse ConsultarParam;
};

} // namespace FiscalNFSeXWebservices

} // namespace nfse
