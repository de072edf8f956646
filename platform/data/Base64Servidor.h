#pragma once

#include <QByteArray>

#include <optional>

// The one decoder of every Base64 text that comes from the application server: blob columns, the
// Excel workbook of a report, the update package and its signature, and the certificate a company
// keeps there. The server writes Base64 as its dataset writer does, in lines of 76 characters
// joined by CR LF, and older rows may hold either form: carriage returns and line feeds are
// skipped wherever they stand. Anything else outside the standard alphabet (a blank, a tab, a
// stray character) is refused rather than guessed at, so a damaged text never turns into bytes.
// Nothing when the text is not Base64.
std::optional<QByteArray> decodificarBlob(QByteArray wire);
