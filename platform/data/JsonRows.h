#pragma once

#include "TFDMemTable.h"

#include <QByteArray>

// Loads a server reply into a table, replacing its rows: a JSON array of objects gives one row per
// object, each member going into the declared field of the same name (members with no such field
// are dropped, fields with no member stay null and unassigned); a single object counts as one row;
// JSON null means no row. A table with no declared fields takes its fields from the first row.
// The first row is current afterwards. Throws Exception for a reply that is not rows, or a value
// that does not fit its field; the table is then empty.
void loadJsonRows(TFDMemTable& table, const QByteArray& json);
