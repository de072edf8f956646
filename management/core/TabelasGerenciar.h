#pragma once

#include "TFDMemTable.h"

// The layouts of the server rows the management window writes and reads beside its lists, declared
// before a read so that an answer without columns still has them.
namespace TabelasGerenciar {

// The NF-e or CT-e list: the server's columns, those the query computes and the window-only ones
// (the selection and the send state).
void declararNotas(TFDMemTable& t);
void declararManifestou(TFDMemTable& t);  // NFE_USUARIO_MANIFESTOU
void declararEventos(TFDMemTable& t);     // NFE_EVENTOS
void declararViewEvento(TFDMemTable& t);  // the event tab's list
void declararDuplicidade(TFDMemTable& t); // NFE_DUPLICIDADE_EVENTO

} // namespace TabelasGerenciar
