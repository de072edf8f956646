#pragma once

#include <QString>

// An NSU as the distribution service sends it: decimal digits only (ASCII), at most 20 of them, in
// 64 bits. False for anything else.
inline bool lerNSU(const QString& texto, quint64& nsu) {
    const QString limpo = texto.trimmed();
    if (limpo.isEmpty() || limpo.size() > 20)
        return false;
    for (QChar c : limpo)
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    bool ok = false;
    nsu = limpo.toULongLong(&ok);
    return ok;
}
