/*
 * Declares the enums that name the NF-e services, schemas, models and versions, and the functions
 * that turn them into texts and back. Functions that read a text take an ok flag by reference
 * beside the returned value, because an enum result alone cannot show that the text was unknown.
 * The numeric order of TSchemaNFe is part of the contract, since the names are looked up by
 * position.
 */
#pragma once

// The vocabulary only the NF-e client needs: service layouts and names, schema identifiers, models,
// layout versions, component states, and the NF-e converter of event codes (registered under "NFe").

#include "pcnConversao.h"

#include <QString>

// A new value needs a row in the layouts table of the source file, or the service and schema
// lookups will not find it.
enum class TLayOut {
    LayNfeRecepcao,
    LayNfeRetRecepcao,
    LayNfeCancelamento,
    LayNfeInutilizacao,
    LayNfeConsulta,
    LayNfeStatusServico,
    LayNfeCadastro,
    LayNFeCCe,
    LayNFeEvento,
    LayNFeEventoAN,
    LayNFeConsNFeDest,
    LayNFeDownloadNFe,
    LayNfeAutorizacao,
    LayNfeRetAutorizacao,
    LayAdministrarCSCNFCe,
    LayDistDFeInt,
    LayNFCeEPEC,
};

// Insert new values before schAtorInteressadoNFe and put the name at the same position in
// nomesSchema; the compile-time check there compares only the count.
enum class TSchemaNFe {
    schErro,
    schNfe,
    schcancNFe,
    schInutNFe,
    schEnvCCe,
    schEnvEventoCancNFe,
    schEnvConfRecebto,
    schEnvEPEC,
    schconsReciNFe,
    schconsSitNFe,
    schconsStatServ,
    schconsCad,
    schenvEvento,
    schconsNFeDest,
    schdownloadNFe,
    schretEnviNFe,
    schadmCscNFCe,
    schdistDFeInt,
    scheventoEPEC,
    schCancSubst,
    schPedProrrog1,
    schPedProrrog2,
    schCanPedProrrog1,
    schCanPedProrrog2,
    schManifDestConfirmacao,
    schManifDestCiencia,
    schManifDestDesconhecimento,
    schManifDestOperNaoRealizada,
    schCompEntrega,
    schCancCompEntrega,
    schAtorInteressadoNFe,
};

enum class TpcnModeloDF { moNFe, moNFCe };
enum class TpcnVersaoDF { ve200, ve300, ve310, ve400 };
enum class TAutorizacao { taNaoPermite, taPermite };
enum class TStatusFiscalNFe {
    stIdle,
    stNFeStatusServico,
    stNFeRecepcao,
    stNFeRetRecepcao,
    stNFeConsulta,
    stNFeCancelamento,
    stNFeInutilizacao,
    stNFeRecibo,
    stNFeCadastro,
    stNFeEmail,
    stNFeCCe,
    stNFeEvento,
    stConsNFeDest,
    stDownloadNFe,
    stAdmCSCNFCe,
    stDistDFeInt,
    stEnvioWebService,
};
enum class TpcnVersaoQrCode { veqr000, veqr100, veqr200 };

QString LayoutParaServicoNFe(TLayOut layout);
TLayOut ServicoNFeParaLayout(const QString& servico, bool& ok);
TSchemaNFe LayoutParaSchemaNFe(TLayOut layout);
// Gives the enumerator's name without "sch", whereas SchemaEventoNFeParaTexto gives an event code
// with an "e" before it.
QString SchemaNFeParaTexto(TSchemaNFe schema);
QString SchemaEventoNFeParaTexto(TSchemaNFe schema);
QString ModeloDFParaTexto(TpcnModeloDF modelo);
TpcnModeloDF TextoParaModeloDF(const QString& texto, bool& ok);
QString ModeloDFParaPrefixo(TpcnModeloDF modelo);
TpcnVersaoDF TextoParaVersaoDF(const QString& texto, bool& ok);
double VersaoDFParaNumero(TpcnVersaoDF versao);
TAutorizacao TextoParaAutorizacao(const QString& texto, bool& ok);
TpcnTpEvento TextoParaTipoEventoNFe(const QString& codigo, bool& ok);
