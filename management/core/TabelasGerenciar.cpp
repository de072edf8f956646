/*
 * Fixes the column names and types of five in-memory tables. Each function passes its list of name
 * and type pairs to Cadastro::declarar together with the caller's table, which is changed in
 * place. No state is held here, so the functions may be called in any order. The names are a
 * contract with code elsewhere that finds fields by name, such as the event tab and the print and
 * download code, and with the column aliases of the queries that fill the tables.
 */
#include "TabelasGerenciar.h"

#include "CadastroServidor.h"

namespace TabelasGerenciar {

using F = TFieldType;

// The id and the three FK columns are integers, while NFEUSU_OPERACAO is text, so code that fills
// a row has to give the operation as a string.
void declararManifestou(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("NFEUSU_ID"), F::ftInteger},
                           {QStringLiteral("NFEUSU_FK_NFE"), F::ftInteger},
                           {QStringLiteral("NFEUSU_FK_EMPRESA"), F::ftInteger},
                           {QStringLiteral("NFEUSU_FK_USUARIO"), F::ftInteger},
                           {QStringLiteral("NFEUSU_DATA_HORA"), F::ftDateTime},
                           {QStringLiteral("NFEUSU_OPERACAO"), F::ftString}});
}

// The last two columns start with NFE_ and not with NFE_EVENTOS_, so a lookup built from the
// longer prefix would miss them. The event's time keeps its table name here,
// NFE_EVENTOS_DATA_HORA, whereas declararViewEvento has it as DATAEVENTO.
void declararEventos(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("NFE_EVENTOS_ID"), F::ftInteger},
                           {QStringLiteral("NFE_EVENTOS_FK_NFE"), F::ftInteger},
                           {QStringLiteral("NFE_EVENTOS_FK_TP_EVENTO"), F::ftInteger},
                           {QStringLiteral("NFE_EVENTOS_DATA_HORA"), F::ftDateTime},
                           {QStringLiteral("NFE_EVENTOS_JUSTIFICATIVA"), F::ftString},
                           {QStringLiteral("NFE_EVENTOS_INTEGRADO"), F::ftString},
                           {QStringLiteral("NFE_DATA_CADASTRO"), F::ftDateTime},
                           {QStringLiteral("NFE_FK_USUARIO"), F::ftInteger}});
}

// Joins columns of the event row with the TPE_ columns of its event type. DATAEVENTO is the alias
// that the query in TAbaEventos::getEventos gives to NFE_EVENTOS_DATA_HORA, and the grid asks for
// it by that name too, so a rename has to be made in all three places.
void declararViewEvento(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("NFE_EVENTOS_ID"), F::ftInteger},
                           {QStringLiteral("NFE_EVENTOS_FK_NFE"), F::ftInteger},
                           {QStringLiteral("NFE_EVENTOS_FK_TP_EVENTO"), F::ftInteger},
                           {QStringLiteral("NFE_DATA_CADASTRO"), F::ftDateTime},
                           {QStringLiteral("TPE_CODIGO"), F::ftString},
                           {QStringLiteral("TPE_DESCRICAO"), F::ftString},
                           {QStringLiteral("NFE_EVENTOS_INTEGRADO"), F::ftString},
                           {QStringLiteral("DATAEVENTO"), F::ftDateTime}});
}

// NFEDUP_CHAVE is text because an NF-e access key has 44 digits, far more than the 19 or so that a
// 64-bit integer can hold.
void declararDuplicidade(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("NFEDUP_ID"), F::ftInteger},
                           {QStringLiteral("NFEDUP_FK_NFE"), F::ftInteger},
                           {QStringLiteral("NFEDUP_CHAVE"), F::ftString},
                           {QStringLiteral("NFEDUP_DATA_CONSULTA"), F::ftDateTime},
                           {QStringLiteral("NFEDUP_FK_EMPRESA"), F::ftInteger}});
}

// Changing a name or type here reaches into the window's code: NFE_ID, NFE_NUMERO, NFE_SERIE and
// NFE_CHAVE identify the current note for the event tab, and the XML download picks its rows by
// reading "selecionar" as a boolean.
void declararNotas(TFDMemTable& t) {
    Cadastro::declarar(t, {{QStringLiteral("NFE_ID"), F::ftInteger},
                           {QStringLiteral("NFE_FK_EMPRESA"), F::ftInteger},
                           {QStringLiteral("NFE_NUMERO"), F::ftString},
                           {QStringLiteral("NFE_SERIE"), F::ftString},
                           {QStringLiteral("NFE_CHAVE"), F::ftString},
                           {QStringLiteral("NFE_DATA_EMISSAO"), F::ftDateTime},
                           {QStringLiteral("NFE_SITUACAO"), F::ftString},
                           {QStringLiteral("NFE_DATA_CADASTRO"), F::ftDateTime},
                           {QStringLiteral("NFE_VALOR"), F::ftCurrency},
                           {QStringLiteral("NFE_CNPJ_EMIT"), F::ftString},
                           {QStringLiteral("NFE_RAZAO_EMIT"), F::ftString},
                           {QStringLiteral("NFE_SIT_MANIFESTO"), F::ftString},
                           {QStringLiteral("NFE_TIPO"), F::ftString},
                           {QStringLiteral("NFE_FK_USUARIO_ALTEROU"), F::ftInteger},
                           {QStringLiteral("NFE_REL_PROD"), F::ftString},
                           {QStringLiteral("NFE_SIT_NF_VESK"), F::ftString},
                           {QStringLiteral("NFE_SIT_NF_CLIENTE"), F::ftString},
                           {QStringLiteral("NFE_INFO_ADICIONAL"), F::ftString},
                           {QStringLiteral("NFE_TOMADOR_CTE"), F::ftString},
                           {QStringLiteral("NFE_FK_CONDPGTO"), F::ftInteger},
                           {QStringLiteral("NFSITUACAO"), F::ftString},
                           {QStringLiteral("NFATUAL"), F::ftString},
                           {QStringLiteral("CPGTO_CODIGO"), F::ftString},
                           {QStringLiteral("CPGTO_DESCRICAO"), F::ftString},
                           {QStringLiteral("CENTROCUSTO"), F::ftInteger},
                           {QStringLiteral("TIPOITEM"), F::ftInteger},
                           {QStringLiteral("selecionar"), F::ftBoolean},
                           {QStringLiteral("NFE_SELECIONOU"), F::ftBoolean},
                           {QStringLiteral("Situacao_Temp"), F::ftString},
                           {QStringLiteral("NFSITUACAOENVIO"), F::ftString},
                           {QStringLiteral("Situacao_Envio"), F::ftString}});
}

} // namespace TabelasGerenciar
