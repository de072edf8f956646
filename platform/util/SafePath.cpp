#include "SafePath.h"

namespace {

// The longest start of the text that fits in `limite` bytes of UTF-8 without splitting a character
// (a surrogate pair is one character).
QString cortarEmBytes(const QString& texto, qsizetype limite) {
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < texto.size()) {
        const char32_t c = texto[i].unicode();
        const bool par = QChar::isHighSurrogate(c) && i + 1 < texto.size() && texto[i + 1].isLowSurrogate();
        const qsizetype tamanho = par ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + tamanho > limite)
            break;
        bytes += tamanho;
        i += par ? 2 : 1;
    }
    return texto.left(i);
}

} // namespace

QString safePathComponent(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool proibido = c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control ||
                              c.category() == QChar::Other_Format;
        out += proibido ? QChar(u'_') : c;
    }
    out = cortarEmBytes(out.trimmed(), maxPathComponentBytes).trimmed();
    // Windows and some shares drop trailing dots and blanks: "..  " would still climb.
    QString semPontos = out;
    while (!semPontos.isEmpty() && (semPontos.back() == u'.' || semPontos.back() == u' '))
        semPontos.chop(1);
    if (semPontos.isEmpty())
        return QStringLiteral("_");
    return out;
}
