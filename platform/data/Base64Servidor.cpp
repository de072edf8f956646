/*
 * Strips line breaks, then decodes strictly, so a single bad character gives nullopt instead of
 * partial bytes.
 */
#include "Base64Servidor.h"

std::optional<QByteArray> decodificarBlob(QByteArray wire) {
    wire.replace('\r', QByteArray()).replace('\n', QByteArray());
    auto decoded = QByteArray::fromBase64Encoding(std::move(wire), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}
