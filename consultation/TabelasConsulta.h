#pragma once

#include "TFDMemTable.h"

// The in-memory tables of the consultation, each declared once with the server's columns, so a
// read fills known columns and a write sends only them.
namespace TabelasConsulta {

// CONFIGURACAO_NSU rows (the NSU dialog's period read).
void declararConsultaNSUNFe(TFDMemTable& tabela);
// EMPRESA_CONSULTA_SEFAZ rows (the last consultation of a company).
void declararUltimaConsulta(TFDMemTable& tabela);
// The one text column VALOR of the last-consultation read.
void declararConsultaDataHora(TFDMemTable& tabela);
// The company's configuration row joined with its EMPRESA row.
void declararConfigEmpresa(TFDMemTable& tabela);
// The certificate stored on the server.
void declararDadosEmpresa(TFDMemTable& tabela);

// CONFIGURACAO_NSU rows of the NF-e pass.
void declararNSUNFe(TFDMemTable& tabela);
void declararNSUCTe(TFDMemTable& tabela);
// NFE_PROCESSAMENTO rows, whole.
void declararNFProcessamento(TFDMemTable& tabela);
// The rows a queue pass works through.
void declararViewNFProcessamento(TFDMemTable& tabela);
// The open note rows the pass looks up.
void declararChecaNFProcessamento(TFDMemTable& tabela);
// The id of a note stored with its XML.
void declararExcluiRegistro(TFDMemTable& tabela);
// TIPO_EVENTOS rows.
void declararTipoEvento(TFDMemTable& tabela);
// The company's running NF-e and CT-e NSUs.
void declararConfiguracao(TFDMemTable& tabela);
// The company's 656 lock.
void declararConfigHoraConsulta(TFDMemTable& tabela);
// Extra folders of the XML copies.
void declararDirNFe(TFDMemTable& tabela);
void declararDirCTe(TFDMemTable& tabela);
// SERVICOS rows, whole: the company's service notes.
void declararServico(TFDMemTable& tabela);

} // namespace TabelasConsulta
