#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

// The events recorded on the server for one note, as the management window's event tab lists
// them, newest first. Without widgets: the window decides the threads.
namespace EventosNota {

// The read of the note's events (throws Exception for an id that is not a number).
QString sqlEventos(qint64 nfeId);

// The note's events as the server has them (a failed read is a note without events; its cause
// goes to the log). The id is given as text; empty means 0.
TFDMemTable getEventos(const TRestServerConfig& servidor, const QString& iIdNFe);

// The first row's NFE_EVENTOS_ID above 0 tells that there is at least one.
bool temEventos(const TFDMemTable& eventos);

} // namespace EventosNota
