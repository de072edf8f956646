#pragma once

#include <QDateTime>
#include <QtGlobal>

// A lot number of its own for each event lot this process sends: the moment (to the second, as
// yyMMddHHmmss) followed by three digits, and always above the last one given, so no two lots of a
// run share a number and the exchange files named by it stay apart. At most 15 digits, as the lot
// number allows, until the year 2100.
qint64 novoIdLote(const QDateTime& agora);
