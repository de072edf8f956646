#pragma once

#include <QByteArray>

#include <optional>

// Decompresses what the fiscal services deliver: a gzip stream, a zlib stream, or a zip archive
// (its first entry). Nothing is returned when the data is none of these, is damaged, or would grow
// beyond `limite` bytes (a document is never that large; a bomb is refused before it fills memory).
// `excedeuLimite`, when given, tells the last case from the others.
std::optional<QByteArray> descompactar(const QByteArray& dados, qsizetype limite,
                                       bool* excedeuLimite = nullptr);

// A gzip stream of `dados`, as the fiscal services send their documents.
QByteArray compactarGzip(const QByteArray& dados);
