/*
 * Declares the enums the CT-e code works with and the functions that turn them into message texts
 * and back. Functions that read a text report through `ok` as well as returning a value, so
 * callers should look at `ok` before relying on the result.
 */
#pragma once

// The CT-e vocabulary: service layouts and names, schemas, versions, models, the few field codes of
// the CT-e event messages, and the CT-e converter of event codes (registered under "CTe").

#include "pcnConversao.h"

#include <QString>

// Every value here needs a row in the layout table of the .cpp, which supplies its service name
// and schema.
enum class TLayOutCTe {
    LayCTeRecepcao,
    LayCTeRetRecepcao,
    LayCTeCancelamento,
    LayCTeInutilizacao,
    LayCTeConsulta,
    LayCTeStatusServico,
    LayCTeCadastro,
    LayCTeEvento,
    LayCTeEventoAN,
    LayCTeDistDFeInt,
    LayCTeRecepcaoOS,
    LayCTeRecepcaoSinc,
    LayCTeRecepcaoGTVe,
};

// The order matters: SchemaCTeParaTexto uses the numeric value as an index into the name table.
// Insert a value at the same position in both places, and keep schevCancIECTe last or adjust the
// static_assert.
enum class TSchemaCTe {
    schErro,
    schCTe,
    schCTeOS,
    schGTVe,
    schcancCTe,
    schInutCTe,
    schEventoCTe,
    schconsReciCTe,
    schconsSitCTe,
    schconsStatServCTe,
    schconsCad,
    schcteModalAereo,
    schcteModalAquaviario,
    schcteModalDutoviario,
    schcteModalFerroviario,
    schcteModalRodoviario,
    schcteMultiModal,
    schevEPECCTe,
    schevCancCTe,
    schevRegMultimodal,
    schevCCeCTe,
    schdistDFeInt,
    schcteModalRodoviarioOS,
    schevPrestDesacordo,
    schevGTV,
    schevCECTe,
    schevCancCECTe,
    schevCancPrestDesacordo,
    schevIECTe,
    schevCancIECTe,
};

enum class TStatusFiscalCTe {
    stCTeIdle,
    stCTeStatusServico,
    stCTeRecepcao,
    stCTeRetRecepcao,
    stCTeConsulta,
    stCTeCancelamento,
    stCTeInutilizacao,
    stCTeRecibo,
    stCTeCadastro,
    stCTeEmail,
    stCTeCCe,
    stCTeEvento,
    stCTeDistDFeInt,
    stCTeEnvioWebService,
};
// Positions are not the fiscal model numbers: moCTe is 57, moCTeOS is 67 and moGTVe is 64, so
// convert through the functions below.
enum class TModeloCTe { moCTe, moCTeOS, moGTVe };
enum class TVersaoCTe { ve200, ve300, ve400 };
// Here position and message code happen to agree, 0 to 4; in the next two enums the code is the
// position plus one.
enum class TpcteTomador { tmRemetente, tmExpedidor, tmRecebedor, tmDestinatario, tmOutros };
enum class TEspecie { teNumerario, teCheque, teMoeda, teOutros };
enum class TtpMotivo { tmNaoEncontrado, tmRecusa, tmInexistente, tmOutro };

QString LayOutCTeParaServico(TLayOutCTe layout);
TLayOutCTe ServicoParaLayOutCTe(const QString& servico, bool& ok);
TSchemaCTe LayOutCTeParaSchema(TLayOutCTe layout);
// Gives the enumerator name without its "sch" prefix.
QString SchemaCTeParaTexto(TSchemaCTe schema);
TVersaoCTe TextoParaVersaoCTe(const QString& texto, bool& ok);
double VersaoCTeParaNumero(TVersaoCTe versao);
QString ModeloCTeParaTexto(TModeloCTe modelo);
TModeloCTe TextoParaModeloCTe(const QString& texto, bool& ok);
QString ModeloCTeParaPrefixo(TModeloCTe modelo);
QString TomadorParaTexto(TpcteTomador valor);
TpcteTomador TextoParaTomador(const QString& texto, bool& ok);
QString EspecieParaTexto(TEspecie valor);
TEspecie TextoParaEspecie(const QString& texto, bool& ok);
QString MotivoInsucessoParaTexto(TtpMotivo valor);
TtpMotivo TextoParaMotivoInsucesso(const QString& texto, bool& ok);
TpcnTpEvento TextoParaTipoEventoCTe(const QString& codigo, bool& ok);
