#pragma once

#include "Rest.Conexao.Tarvelin.h"
#include "TFDMemTable.h"

#include <QString>

// The events recorded for one received note, as the management window's event tab lists them,
// without widgets.
namespace EventosNFe {

// The note's events, newest first, in the event tab's layout. A failed read (or an id that is no
// number) gives an empty list, as a note without events; the cause is logged.
TFDMemTable ler(const TRestServerConfig& servidor, const QString& iIdNFe);

} // namespace EventosNFe
