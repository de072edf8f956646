/*
 * Gives in-memory tables their column layout, one function per kind of table. Each function hands
 * a literal list of name, type and width to the local helper declarar, directly or through another
 * function here, and the helper rebuilds the table it was given. No state is kept between calls:
 * everything lives in the caller's TFDMemTable, which comes back created and without rows. A
 * function therefore has to run before rows are loaded, and running it again starts the table
 * over.
 */
#include "TabelasConsulta.h"

#include <initializer_list>

namespace {

// One column of a layout. The width matters for text columns; the other types leave it out in the
// lists below, so it stays 0. The names are plain ASCII literals, which is why the helper can read
// them as Latin-1.
struct Coluna {
    const char* nome;
    TFieldType tipo;
    int tamanho = 0;
};

// The order of the steps counts. The table is closed before its definitions change, the old
// definitions are cleared so that a second call does not add every column twice, and the data set
// is created last, from the finished list. The columns keep the order of the list, so code that
// reads fields by position depends on it.
void declarar(TFDMemTable& tabela, std::initializer_list<Coluna> colunas) {
    tabela.Close();
    tabela.FieldDefs().Clear();
    for (const Coluna& c : colunas)
        tabela.FieldDefs().Add(QString::fromLatin1(c.nome), c.tipo, c.tamanho);
    tabela.CreateDataSet();
}

} // namespace

namespace TabelasConsulta {

// An NSU number is declared ftFloat here and in the other tables of this group, so code that reads
// or writes it handles a floating value, not an integer. The 44 characters of the key column are
// the full length of an NF-e access key.
void declararConsultaNSUNFe(TFDMemTable& t) {
    declarar(t, {{"CONFIG_NSU_ID", TFieldType::ftInteger},
                 {"CONFIG_NSU_FK_EMP", TFieldType::ftInteger},
                 {"CONFIG_NSU_DATA_CONSULTA", TFieldType::ftDateTime},
                 {"CONFIG_NSU_RETORNO", TFieldType::ftString, 2},
                 {"CONFIG_NSU_NUMERO", TFieldType::ftFloat},
                 {"CONFIG_NSU_CHAVE", TFieldType::ftString, 44}});
}

void declararUltimaConsulta(TFDMemTable& t) {
    declarar(t, {{"CONS_FK_EMPRESA", TFieldType::ftInteger},
                 {"CONS_DTHR_CONSULTA_SEFAZ", TFieldType::ftDateTime},
                 {"CONS_FK_KV_USUARIO", TFieldType::ftInteger}});
}

// The value arrives as text of up to 50 characters, not as a date field, so whoever reads it has
// to do the conversion.
void declararConsultaDataHora(TFDMemTable& t) {
    declarar(t, {{"VALOR", TFieldType::ftString, 50}});
}

// Mixes CONFIG_ and EMP_ columns in one row. The spellings CONFIG_UTL_NSU_CTE and
// EMP_VERSAO_SHEMA_CTE are the actual lookup names: changing a letter here breaks each read that
// uses the name. The certificate file is a blob, so it carries no width.
void declararConfigEmpresa(TFDMemTable& t) {
    declarar(t, {{"CONFIG_AMBIENTE_WEBSERVICE", TFieldType::ftString, 2},
                 {"CONFIG_ULT_NSU", TFieldType::ftFloat},
                 {"CONFIG_USAR_CAPICOM", TFieldType::ftString, 2},
                 {"CONFIG_UTL_NSU_CTE", TFieldType::ftFloat},
                 {"CONFIG_DATA_INICIO_CONSULTA", TFieldType::ftDateTime},
                 {"EMP_ARQ_CERTIFICADO", TFieldType::ftBlob},
                 {"EMP_CERTIFICADO", TFieldType::ftString, 100},
                 {"EMP_INSC_MUNICIPAL", TFieldType::ftString, 18},
                 {"EMP_SENHA_CERTIFICADO", TFieldType::ftString, 30},
                 {"CONFIG_USA_CERTIF_BD", TFieldType::ftString, 1},
                 {"EMP_VERSAO_SCHEMA", TFieldType::ftString, 6},
                 {"EMP_VERSAO_SHEMA_CTE", TFieldType::ftString, 6},
                 {"EMP_NOME_ARQUIVO", TFieldType::ftString, 40}});
}

// Repeats two columns of declararConfigEmpresa, but the widths belong to each table:
// EMP_SENHA_CERTIFICADO holds 50 characters here and 30 there, and changing one list leaves the
// other as it is.
void declararDadosEmpresa(TFDMemTable& t) {
    declarar(t, {{"EMP_ID", TFieldType::ftInteger},
                 {"EMP_SENHA_CERTIFICADO", TFieldType::ftString, 50},
                 {"EMP_ARQ_CERTIFICADO", TFieldType::ftBlob}});
}

// Shares the layout of declararConsultaNSUNFe, so a column added there appears in both tables.
void declararNSUNFe(TFDMemTable& t) {
    declararConsultaNSUNFe(t);
}

// Has the same six kinds of column as the NF-e layout, but under CONFIG_NSU_CTE_ names, and the
// date and time column ends in DATA instead of DATA_CONSULTA. Code written for one table cannot
// read the other by name.
void declararNSUCTe(TFDMemTable& t) {
    declarar(t, {{"CONFIG_NSU_CTE_ID", TFieldType::ftInteger},
                 {"CONFIG_NSU_CTE_FK_EMP", TFieldType::ftInteger},
                 {"CONFIG_NSU_CTE_DATA", TFieldType::ftDateTime},
                 {"CONFIG_NSU_CTE_RETORNO", TFieldType::ftString, 2},
                 {"CONFIG_NSU_CTE_NUMERO", TFieldType::ftFloat},
                 {"CONFIG_NSU_CTE_CHAVE", TFieldType::ftString, 44}});
}

// The widest note layout; the next two functions repeat some of its columns with equal types and
// widths. A width changed here has to be changed there too, or text that fits one table may not
// fit another. The event code's name starts with NFPROD_, unlike its neighbours, and is spelled
// the same way in declararViewNFProcessamento.
void declararNFProcessamento(TFDMemTable& t) {
    declarar(t, {{"NFPROC_ID", TFieldType::ftInteger},
                 {"NFPROC_FK_EMPRESA", TFieldType::ftInteger},
                 {"NFPROC_FK_USUARIO", TFieldType::ftInteger},
                 {"NFPROC_CHAVE", TFieldType::ftString, 44},
                 {"NFPROC_TIPO", TFieldType::ftString, 3},
                 {"NFPROC_SITUACAO_NFE", TFieldType::ftInteger},
                 {"NFPROC_DATA_HORA_GRAVACAO", TFieldType::ftDateTime},
                 {"NFPROC_REGISTRO_PROCESSADO", TFieldType::ftString, 3},
                 {"NFPROC_SITUACAO_MANIFESTO", TFieldType::ftString, 3},
                 {"NFPROC_DATA_EVENTO", TFieldType::ftDateTime},
                 {"NFPROD_COD_EVENTO", TFieldType::ftString, 10},
                 {"NFPROC_CNPJ_EMIT", TFieldType::ftString, 20},
                 {"NFPROC_RAZAO_EMIT", TFieldType::ftString, 60},
                 {"NFPROC_XML", TFieldType::ftBlob},
                 {"NFPROC_XML_EVENTO", TFieldType::ftBlob}});
}

// Leaves out both XML blobs, so rows of this table stay small; a caller that needs the document
// has to get it through another table.
void declararViewNFProcessamento(TFDMemTable& t) {
    declarar(t, {{"NFPROC_ID", TFieldType::ftInteger},
                 {"NFPROC_CHAVE", TFieldType::ftString, 44},
                 {"NFPROC_TIPO", TFieldType::ftString, 3},
                 {"NFPROD_COD_EVENTO", TFieldType::ftString, 10},
                 {"NFPROC_SITUACAO_MANIFESTO", TFieldType::ftString, 3},
                 {"NFPROC_RAZAO_EMIT", TFieldType::ftString, 60}});
}

void declararChecaNFProcessamento(TFDMemTable& t) {
    declarar(t, {{"NFPROC_CHAVE", TFieldType::ftString, 44},
                 {"NFPROC_ID", TFieldType::ftInteger},
                 {"NFPROC_TIPO", TFieldType::ftString, 3},
                 {"NFPROC_REGISTRO_PROCESSADO", TFieldType::ftString, 3},
                 {"NFPROC_SITUACAO_MANIFESTO", TFieldType::ftString, 3}});
}

void declararExcluiRegistro(TFDMemTable& t) {
    declarar(t, {{"NFE_ID", TFieldType::ftInteger}});
}

void declararTipoEvento(TFDMemTable& t) {
    declarar(t, {{"TPE_ID", TFieldType::ftInteger},
                 {"TPE_CODIGO", TFieldType::ftString, 30},
                 {"TPE_DESCRICAO", TFieldType::ftString, 30}});
}

void declararConfiguracao(TFDMemTable& t) {
    declarar(t, {{"CONFIG_FK_EMP", TFieldType::ftInteger},
                 {"CONFIG_ULT_NSU", TFieldType::ftFloat},
                 {"CONFIG_UTL_NSU_CTE", TFieldType::ftFloat}});
}

void declararConfigHoraConsulta(TFDMemTable& t) {
    declarar(t, {{"CONFIG_FK_EMP", TFieldType::ftInteger},
                 {"CONFIG_HORA_CONSULTA", TFieldType::ftString, 30},
                 {"CONFIG_DATA_CONSULTA", TFieldType::ftDateTime}});
}

void declararDirNFe(TFDMemTable& t) {
    declarar(t, {{"CFDIRNFE_ID", TFieldType::ftInteger},
                 {"CFDIRNFE_FK_EMP", TFieldType::ftInteger},
                 {"CFDIRNFE_DIR", TFieldType::ftString, 200},
                 {"CFDIRNFE_FK_USUARIO", TFieldType::ftInteger}});
}

void declararDirCTe(TFDMemTable& t) {
    declarar(t, {{"CFDIRCTE_ID", TFieldType::ftInteger},
                 {"CFDIRCTE_FK_EMP", TFieldType::ftInteger},
                 {"CFDIRCTE_DIR", TFieldType::ftString, 200},
                 {"CFDIRCTE_FK_USUARIO", TFieldType::ftInteger}});
}

// SERV_NUMERO is a 64-bit integer, unlike the NSU columns, so large note numbers keep every digit.
// Text columns have fixed widths, such as 500 for SERV_OUTRAS_INFORMACOES and 60 for
// SERV_DESCRICAO, while the XML is a blob without a width.
void declararServico(TFDMemTable& t) {
    declarar(t, {{"SERV_ID", TFieldType::ftInteger},
                 {"SERV_FK_EMPRESA", TFieldType::ftInteger},
                 {"SERV_TIPO", TFieldType::ftString, 10},
                 {"SERV_NUMERO", TFieldType::ftLargeint},
                 {"SERV_CODIGO_VERIFICACAO", TFieldType::ftString, 60},
                 {"SERV_PROTOCOLO", TFieldType::ftString, 60},
                 {"SERV_VALOR", TFieldType::ftFloat},
                 {"SERV_NOME_DEST_EMIT", TFieldType::ftString, 60},
                 {"SERV_CNPJ_DEST_EMIT", TFieldType::ftString, 20},
                 {"SERV_DESCRICAO", TFieldType::ftString, 60},
                 {"SERV_COD_MUNICIPIO", TFieldType::ftString, 30},
                 {"SERV_COD_TRIBUTACAO_MUNICIPIO", TFieldType::ftString, 30},
                 {"SERV_OUTRAS_INFORMACOES", TFieldType::ftString, 500},
                 {"SERV_SITUACAO", TFieldType::ftString, 2},
                 {"SERV_DATA_DOCUMENTO", TFieldType::ftDateTime},
                 {"SERV_XML", TFieldType::ftBlob},
                 {"SERV_INTEGRADO", TFieldType::ftString, 2}});
}

} // namespace TabelasConsulta
