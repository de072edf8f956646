#pragma once

#include "FiltroGerenciar.h"

#include <QString>

// The statements of the management window's report, built from the filter snapshot on the UI
// thread, before the path escaping of the entity layer.
namespace RelatorioGerenciar {

// The confirmed-notes report is asked when the date kind is "Data de Confirmação" or the
// manifestation filter is "Confirmadas"; else the simple report of the listed notes.
bool confirmadas(const FiltroNFe& filtro);

// The notes confirmed (event 184) from the first second of "De" to the last of "Até", with the
// window's search, situation and order.
QString getSelectConfirmadas(const FiltroNFe& filtro);

// The "De" and "Até" of the report request: "dd.mm.yyyy".
QString data(const QDate& d);

} // namespace RelatorioGerenciar
