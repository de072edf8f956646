#include "SafePath.h"

QString safePathComponent(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool proibido = c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control ||
                              c.category() == QChar::Other_Format;
        out += proibido ? QChar(u'_') : c;
    }
    out = out.trimmed();
    // Windows and some shares drop trailing dots and blanks: "..  " would still climb.
    QString semPontos = out;
    while (!semPontos.isEmpty() && (semPontos.back() == u'.' || semPontos.back() == u' '))
        semPontos.chop(1);
    if (semPontos.isEmpty())
        return QStringLiteral("_");
    return out;
}
