#include "SqlText.h"

#include "Exception.h"

namespace SqlText {

QString QuotedStr(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            throw Exception(QStringLiteral("O texto informado contém caracteres de controle."));
    QString quoted = text;
    quoted.replace(u'\'', QLatin1String("''"));
    return u'\'' + quoted + u'\'';
}

QString LikeContains(const QString& text) {
    QString literal;
    literal.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'[')
            literal += u'[' + QString(c) + u']';
        else
            literal += c;
    }
    return QuotedStr(u'%' + literal + u'%');
}

QString Id(qint64 id) {
    return QString::number(id);
}

qint64 IdDeTexto(const QString& text) {
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw Exception(QStringLiteral("Identificador inválido: \"%1\".").arg(text));
    return id;
}

} // namespace SqlText
