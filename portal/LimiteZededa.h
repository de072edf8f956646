#pragma once

#include <QString>
#include <QUrl>

class InstallationSettings;

// The bounds of one Zededa run. The management window waits for Zededa to end, so a portal that never
// answers, or a page that tries to take the browser elsewhere, must end it rather than leave it open
// for ever: Zededa then says why, records nothing and ends with exit code 1.
namespace LimiteZededa {

// The largest time limit taken from the installation file: a day.
constexpr int maximoSegundos = 24 * 60 * 60;

// The time limit in seconds, [Portal] TempoLimiteSegundos; absent or empty, the default. A value that
// is not a whole number from 1 to maximoSegundos also gives the default, and `aviso` then says so
// (else it is left empty).
int segundos(const InstallationSettings& settings, QString& aviso);

// What Zededa shows and logs when the time limit passes before the events were read.
QString mensagemTempoEsgotado(int segundos);

// What Zededa shows and logs when the page tries to go to `destino` (in a new window when
// `novaJanela`), which the browser refused.
QString mensagemNavegacaoRecusada(const QUrl& destino, bool novaJanela);

} // namespace LimiteZededa
