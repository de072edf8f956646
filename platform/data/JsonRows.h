#pragma once

#include "Base64Servidor.h"
#include "TFDMemTable.h"

#include <QByteArray>

#include <optional>

// Loads a server reply into a table, replacing its rows: a JSON array of objects gives one row per
// object, each member going into the declared field of the same name (members with no such field
// are dropped, fields with no member stay null and unassigned); a single object counts as one row;
// JSON null means no row. A table with no declared fields takes its fields from the first row.
// The first row is current afterwards. Throws Exception for a reply that is not rows, or a value
// that does not fit its field; the table is then empty.
//
// The server sends a blob column as Base64 text (lines of 76 characters may be joined by CR LF). A
// field declared as a blob keeps the decoded bytes, so a row read and posted back sends each blob
// as it was stored: the write encodes it once, as the read decoded it once. Text that is not Base64
// fails the read.
void loadJsonRows(TFDMemTable& table, const QByteArray& json);

// The stored bytes of a blob column in a row read from the server: a field declared as a blob
// holds them already; a field whose kind the reply gave (text) holds the wire form, decoded here.
// Nothing when that text is not Base64.
std::optional<QByteArray> bytesDoBlob(const TField& field);
