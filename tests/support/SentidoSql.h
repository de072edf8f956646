#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <ostream>

// A statement read for what it asks rather than for its bytes: the tables it reads from, the
// conditions of its main WHERE (its top-level AND terms, in any order) and its ORDER BY. Blanks
// outside literals do not count (runs become one blank, none next to a parenthesis), so a test
// checks the meaning of a statement and the stand-in checks the rows it selects, without copying
// the builder's spacing.
struct SentidoSql {
    QString origem;        // between the main FROM and WHERE
    QStringList condicoes; // sorted
    QString ordem;         // after the main ORDER BY; empty when none

    bool operator==(const SentidoSql&) const = default;
};

inline void PrintTo(const SentidoSql& s, std::ostream* os) {
    *os << "FROM " << s.origem.toStdString() << "\nWHERE "
        << s.condicoes.join(QStringLiteral("\n  AND ")).toStdString() << "\nORDER BY "
        << s.ordem.toStdString();
}

namespace sentido_sql_detalhe {

// Blanks collapsed outside literals; none after "(" or before ")".
inline QString normalizar(const QString& sql) {
    QString out;
    bool literal = false;
    bool branco = false;
    for (const QChar c : sql) {
        if (!literal && c.isSpace()) {
            branco = true;
            continue;
        }
        if (branco && !out.isEmpty() && !out.endsWith(u'(') && !(c == u')' && !literal))
            out += u' ';
        branco = false;
        out += c;
        if (c == u'\'')
            literal = !literal;
    }
    return out;
}

// The positions of `palavra` (with a blank on each side) at parenthesis depth 0, outside literals.
inline QList<qsizetype> noTopo(const QString& s, const QString& palavra) {
    QList<qsizetype> posicoes;
    int profundidade = 0;
    bool literal = false;
    const QString alvo = u' ' + palavra + u' ';
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\'')
            literal = !literal;
        if (literal)
            continue;
        if (c == u'(')
            ++profundidade;
        else if (c == u')')
            --profundidade;
        else if (profundidade == 0 && s.mid(i, alvo.size()).compare(alvo, Qt::CaseInsensitive) == 0)
            posicoes << i;
    }
    return posicoes;
}

} // namespace sentido_sql_detalhe

inline SentidoSql sentidoSql(const QString& sql) {
    using namespace sentido_sql_detalhe;
    const QString s = normalizar(sql);
    SentidoSql r;
    const QList<qsizetype> froms = noTopo(s, QStringLiteral("FROM"));
    const QList<qsizetype> wheres = noTopo(s, QStringLiteral("WHERE"));
    const QList<qsizetype> ordens = noTopo(s, QStringLiteral("ORDER BY"));
    const qsizetype fim = ordens.isEmpty() ? s.size() : ordens.last();
    if (!ordens.isEmpty())
        r.ordem = s.mid(ordens.last() + 10).trimmed();
    const qsizetype inicioWhere = wheres.isEmpty() ? fim : wheres.first();
    if (!froms.isEmpty())
        r.origem = s.mid(froms.first() + 6, inicioWhere - froms.first() - 6).trimmed();
    if (wheres.isEmpty())
        return r;
    const QString onde = s.mid(inicioWhere + 7, fim - inicioWhere - 7) + u' ';
    // The AND of a BETWEEN belongs to it, not to the list of conditions.
    const QList<qsizetype> ands = noTopo(onde, QStringLiteral("AND"));
    const QList<qsizetype> betweens = noTopo(onde, QStringLiteral("BETWEEN"));
    qsizetype inicio = 0;
    for (const qsizetype a : ands) {
        const bool deBetween = std::any_of(betweens.begin(), betweens.end(), [&](qsizetype b) {
            if (b < inicio || b > a)
                return false;
            // Only the first AND after a BETWEEN is its own.
            return std::none_of(ands.begin(), ands.end(), [&](qsizetype o) { return o > b && o < a; });
        });
        if (deBetween)
            continue;
        r.condicoes << onde.mid(inicio, a - inicio).trimmed();
        inicio = a + 5;
    }
    r.condicoes << onde.mid(inicio).trimmed();
    r.condicoes.removeAll(QString());
    r.condicoes.sort();
    return r;
}
