/*
 * Turns values into SQL text by checking or escaping them, throwing Exception for what it cannot
 * accept. LikeContains builds its pattern first and leaves the quotes to QuotedStr; Coluna passes
 * its match through Identificador. No state is kept between calls.
 */
#include "SqlText.h"

#include "Exception.h"

namespace SqlText {

QString QuotedStr(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            throw Exception(QStringLiteral("O texto informado contém caracteres de controle."));
    QString quoted = text;
    // O'Brien becomes 'O''Brien'; the outer quotes are added after the doubling, or they would be
    // doubled too.
    quoted.replace(u'\'', QLatin1String("''"));
    return u'\'' + quoted + u'\'';
}

QString LikeContains(const QString& text) {
    QString literal;
    literal.reserve(text.size() + 4);
    for (const QChar c : text) {
        // Each wildcard is bracketed on its own, so 50%_a ends as '%50[%][_]a%'.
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
    // Outer blanks are dropped, so " 42 " gives 42, while empty text, "4x" or a value beyond 64
    // bits throws.
    const qint64 id = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw Exception(QStringLiteral("Identificador inválido: \"%1\".").arg(text));
    return id;
}

bool IdentificadorValido(const QString& nome) {
    if (nome.isEmpty() || nome.size() > 128)
        return false;
    // Plain ranges rather than QChar::isLetter, which would also accept é.
    auto letra = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!letra(nome.front()))
        return false;
    for (const QChar c : nome)
        if (!letra(c) && !(c >= u'0' && c <= u'9') && c != u'_')
            return false;
    return true;
}

QString Identificador(const QString& nome) {
    if (!IdentificadorValido(nome))
        throw Exception(QStringLiteral("Nome inválido para o banco de dados: \"%1\".").arg(nome.left(60)));
    return nome;
}

QString Coluna(const QString& nome, const QStringList& permitidas) {
    const QString procurado = nome.trimmed();
    // The match must still be a bare name: a listed "t.nome" throws because of its dot.
    for (const QString& coluna : permitidas)
        if (!procurado.isEmpty() && coluna.compare(procurado, Qt::CaseInsensitive) == 0)
            return Identificador(coluna);
    throw Exception(QStringLiteral("Coluna não permitida: \"%1\".").arg(nome.left(60)));
}

} // namespace SqlText
