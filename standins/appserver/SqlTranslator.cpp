/*
 * Rewrites SQL Server queries into the SQL that SQLite runs. The text is cut into tokens, and
 * translate makes two passes over them: the first settles names, date literals, TOP and keyword
 * arguments, the second turns text additions into concatenations. The tokens are then joined
 * again, so blanks, comments and whatever no rule touches keep their place. Tokens that drop out
 * are blanked rather than erased, which keeps indices valid during both passes. dayFirstDate and
 * nextValueFor work on plain strings and need no tokens.
 */
#include "SqlTranslator.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace {

enum class Tok { Space, Comment, String, Ident, Number, Punct };

// The text is as written in the statement, with two exceptions: a String holds its bare value,
// without quotes or N prefix and with doubled quotes undone, and a bracketed name is an Ident in
// double quotes.
struct Token {
    Tok kind;
    QString text;
};

bool identStart(QChar c) {
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}

bool identPart(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'#' || c == u'$';
}

// Each round of the loop takes one token from i up to j and goes on at j. The order of the
// branches matters: comments and N'...' must be tried before the punctuation and identifier
// branches, which would otherwise take their first character. Empty input gives no tokens.
std::vector<Token> tokenize(const QString& s) {
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        qsizetype j = i + 1;
        if (c.isSpace()) {
            while (j < n && s[j].isSpace())
                ++j;
            out.push_back({Tok::Space, s.mid(i, j - i)});
        } else if (c == u'-' && j < n && s[j] == u'-') {
            while (j < n && s[j] != u'\n')
                ++j;
            out.push_back({Tok::Comment, s.mid(i, j - i)});
        } else if (c == u'/' && j < n && s[j] == u'*') {
            const qsizetype end = s.indexOf(QLatin1String("*/"), j + 1);
            j = end < 0 ? n : end + 2;
            out.push_back({Tok::Comment, s.mid(i, j - i)});
        } else if (c == u'\'' || ((c == u'N' || c == u'n') && j < n && s[j] == u'\'')) {
            // A literal, N-prefixed or not; '' inside is a quote.
            j = c == u'\'' ? i + 1 : i + 2;
            QString value;
            while (j < n) {
                if (s[j] == u'\'') {
                    if (j + 1 < n && s[j + 1] == u'\'') {
                        value += u'\'';
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += s[j++];
            }
            out.push_back({Tok::String, value});
        } else if (c == u'[') {
            const qsizetype end = s.indexOf(u']', j);
            j = end < 0 ? n : end + 1;
            // [Order Date] becomes "Order Date"; the length j - i - 2 leaves out both brackets.
            out.push_back({Tok::Ident, u'"' + s.mid(i + 1, j - i - 2) + u'"'});
        } else if (identStart(c)) {
            // Dotted names travel as one token: TRAMOS.dbo.LOTES_DOC, N.NFE_ID.
            while (j < n && (identPart(s[j]) || (s[j] == u'.' && j + 1 < n && identStart(s[j + 1]))))
                ++j;
            out.push_back({Tok::Ident, s.mid(i, j - i)});
        } else if (c.isDigit()) {
            while (j < n && (s[j].isDigit() || s[j] == u'.'))
                ++j;
            out.push_back({Tok::Number, s.mid(i, j - i)});
        } else {
            // Only comparison operators such as <=, <> and != are joined. Parentheses and '+' stay
            // tokens of their own, which translate relies on when it compares their text.
            if ((c == u'<' || c == u'>' || c == u'!') && j < n && (s[j] == u'=' || s[j] == u'>'))
                ++j;
            out.push_back({Tok::Punct, s.mid(i, j - i)});
        }
        i = j;
    }
    return out;
}

QString quoteLiteral(const QString& v) {
    QString q = v;
    q.replace(u'\'', QLatin1String("''"));
    return u'\'' + q + u'\'';
}

// Only identifiers match, so the literal 'TOP' or a comment with that word is never taken for the
// keyword.
bool is(const Token& t, const char* word) {
    return t.kind == Tok::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Index of the previous / next token that is not blank or a comment; -1 when none.
qsizetype prevSolid(const std::vector<Token>& t, qsizetype i) {
    for (--i; i >= 0; --i)
        if (t[i].kind != Tok::Space && t[i].kind != Tok::Comment)
            return i;
    return -1;
}

qsizetype nextSolid(const std::vector<Token>& t, qsizetype i) {
    for (++i; i < static_cast<qsizetype>(t.size()); ++i)
        if (t[i].kind != Tok::Space && t[i].kind != Tok::Comment)
            return i;
    return -1;
}

// Functions whose result counts as text when a '+' stands next to the call. The names are upper
// case, as textOperand looks them up that way.
const QStringList textFunctions = {
    QStringLiteral("CAST"),     QStringLiteral("CONVERT"),   QStringLiteral("ISNULL"),
    QStringLiteral("COALESCE"), QStringLiteral("SUBSTRING"), QStringLiteral("LTRIM"),
    QStringLiteral("RTRIM"),    QStringLiteral("UPPER"),     QStringLiteral("LOWER"),
    QStringLiteral("REPLACE"),  QStringLiteral("RIGHT"),     QStringLiteral("LEFT"),
    QStringLiteral("TRIM"),     QStringLiteral("FORMAT"),    QStringLiteral("REPLICATE")};

} // namespace

// Brings two date forms to "yyyy-MM-dd HH:mm:ss": "31.12.2024" gives "2024-12-31 00:00:00", and
// "2024-31-12 10:20:30" gives "2024-12-31 10:20:30". Fractions of a second are dropped. Other text
// gives nullopt, and translate then keeps the literal unchanged.
std::optional<QString> SqlTranslator::dayFirstDate(const QString& literal) {
    static const QRegularExpression dotted(
        QStringLiteral(R"(^(\d{2})\.(\d{2})\.(\d{4})(?: (\d{2}):(\d{2}):(\d{2})(?:\.\d{1,3})?)?$)"));
    static const QRegularExpression yearDayMonth(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})(?:\.\d{1,3})?$)"));
    int y = 0, m = 0, d = 0;
    QString time = QStringLiteral("00:00:00");
    if (const auto mt = dotted.match(literal); mt.hasMatch()) {
        d = mt.captured(1).toInt();
        m = mt.captured(2).toInt();
        y = mt.captured(3).toInt();
        if (!mt.captured(4).isEmpty())
            time = mt.captured(4) + u':' + mt.captured(5) + u':' + mt.captured(6);
    } else if (const auto my = yearDayMonth.match(literal); my.hasMatch()) {
        y = my.captured(1).toInt();
        d = my.captured(2).toInt();
        m = my.captured(3).toInt();
        time = my.captured(4) + u':' + my.captured(5) + u':' + my.captured(6);
    } else {
        return std::nullopt;
    }
    const QDate date(y, m, d);
    // A year-first literal is read as year, day, month, so "2024-12-31 10:20:30" would mean month
    // 31; it ends here and stays as it was.
    if (!date.isValid())
        return std::nullopt;
    return date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time;
}

// The whole statement must have this form, alias ID included. Qualifiers are skipped and only the
// last name part is returned: "SELECT NEXT VALUE FOR dbo.SEQ_A AS ID" gives SEQ_A.
std::optional<QString> SqlTranslator::nextValueFor(const QString& sql) {
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*SELECT\s+NEXT\s+VALUE\s+FOR\s+(?:\w+\.)*(\w+)\s+AS\s+ID\s*;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

QString SqlTranslator::translate(const QString& sql, bool archivePath) const {
    std::vector<Token> t = tokenize(sql);
    std::optional<QString> limit;

    for (qsizetype i = 0; i < static_cast<qsizetype>(t.size()); ++i) {
        Token& tok = t[i];
        if (tok.kind == Tok::Ident && tok.text.contains(u'.')) {
            QStringList parts = tok.text.split(u'.');
            const bool tarvelin =
                parts.size() >= 3 && parts[0].compare(QLatin1String("TARVELIN"), Qt::CaseInsensitive) == 0;
            const bool tramos =
                parts.size() >= 3 && parts[0].compare(QLatin1String("TRAMOS"), Qt::CaseInsensitive) == 0;
            if ((tarvelin || tramos) && parts[1].compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0) {
                parts.remove(0, 2);
                // TRAMOS.dbo.T becomes TRAMOS.T and TARVELIN.dbo.T becomes T. A database named in
                // the query decides here, whatever archivePath says.
                tok.text = (tramos ? QStringLiteral("TRAMOS.") : QString()) + parts.join(u'.');
            } else if (parts[0].compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0) {
                parts.remove(0);
                // With dbo alone the caller's archivePath picks the database: dbo.T becomes
                // TRAMOS.T or plain T. Names without dbo are left alone.
                tok.text = (archivePath ? QStringLiteral("TRAMOS.") : QString()) + parts.join(u'.');
            }
        } else if (tok.kind == Tok::String) {
            if (const auto date = dayFirstDate(tok.text))
                tok.text = *date;
        } else if (is(tok, "TOP") && !limit) {
            // SELECT [DISTINCT] TOP n | TOP (n): the limit moves to the end of the statement.
            const qsizetype before = prevSolid(t, i);
            // TOP counts as the keyword only straight after SELECT or DISTINCT, so a column of
            // that name elsewhere is kept.
            if (before >= 0 && (is(t[before], "SELECT") || is(t[before], "DISTINCT"))) {
                qsizetype k = nextSolid(t, i);
                const bool paren = k >= 0 && t[k].text == QLatin1String("(");
                if (paren)
                    k = nextSolid(t, k);
                if (k >= 0 && t[k].kind == Tok::Number) {
                    limit = t[k].text;
                    qsizetype end = k;
                    if (paren)
                        end = nextSolid(t, k);
                    // Blanks TOP, the number and any parentheses. "SELECT TOP (10) A FROM T;" ends
                    // as "SELECT  A FROM T LIMIT 10".
                    for (qsizetype r = i; r <= end; ++r)
                        t[r] = {Tok::Space, QString()};
                }
            }
        } else if ((is(tok, "DATEADD") || is(tok, "DATEDIFF") || is(tok, "DATEPART") || is(tok, "CONVERT"))) {
            // The first argument is a keyword (a date part, a type): hand it to the function as text.
            const qsizetype open = nextSolid(t, i);
            if (open >= 0 && t[open].text == QLatin1String("(")) {
                const qsizetype arg = nextSolid(t, open);
                if (arg >= 0 && t[arg].kind == Tok::Ident) {
                    QString word = t[arg].text;
                    qsizetype last = arg;
                    // CONVERT(VARCHAR(10), ...): the type's size goes with it.
                    qsizetype k = nextSolid(t, arg);
                    if (k >= 0 && t[k].text == QLatin1String("(")) {
                        while (k >= 0 && t[k].text != QLatin1String(")")) {
                            // Blanks inside the size are lost, as nextSolid steps over them:
                            // DECIMAL(10, 2) is collected as DECIMAL(10,2).
                            word += t[k].text;
                            k = nextSolid(t, k);
                        }
                        if (k >= 0) {
                            word += t[k].text;
                            last = k;
                        }
                    }
                    for (qsizetype r = arg + 1; r <= last; ++r)
                        t[r] = {Tok::Space, QString()};
                    // The text already carries its quotes, hence Punct: as a String it would be
                    // quoted a second time on output. DATEADD(day, 1, D) becomes DATEADD('day', 1,
                    // D).
                    t[arg] = {Tok::Punct, quoteLiteral(word)};
                }
            }
        }
    }

    // Concatenation: a '+' with a text operand on either side.
    auto textOperand = [&](qsizetype k, bool before) {
        if (k < 0)
            return false;
        const Token& o = t[k];
        if (o.kind == Tok::String)
            return true;
        if (o.kind == Tok::Ident) {
            // Only the last part of a dotted name counts, so N.NAME is looked up as NAME; table
            // and alias play no role. A name missing from m_textColumns is not text.
            const QString name = o.text.section(u'.', -1).remove(u'"').toUpper();
            if (!before && textFunctions.contains(name))
                return true;
            return m_textColumns.value(name, false);
        }
        if (before && o.text == QLatin1String(")")) {
            // A closing parenthesis: text when it closes a call of a text function.
            int depth = 0;
            // Walks back to the matching parenthesis and looks at the name before it. In LEFT(A,
            // (2)) + B the depth goes 1, 2, 1, 0, and LEFT makes the operand text. A plain group
            // such as (A) does not count.
            for (qsizetype r = k; r >= 0; --r) {
                if (t[r].text == QLatin1String(")"))
                    ++depth;
                else if (t[r].text == QLatin1String("(") && --depth == 0) {
                    const qsizetype fn = prevSolid(t, r);
                    return fn >= 0 && t[fn].kind == Tok::Ident &&
                           textFunctions.contains(t[fn].text.toUpper());
                }
            }
        }
        return false;
    };
    // Runs after the first pass, so blanked tokens are stepped over. One text neighbour is enough:
    // A + 'x' becomes A || 'x', while 1 + 2 stays a sum.
    for (qsizetype i = 0; i < static_cast<qsizetype>(t.size()); ++i)
        if (t[i].kind == Tok::Punct && t[i].text == QLatin1String("+") &&
            (textOperand(prevSolid(t, i), true) || textOperand(nextSolid(t, i), false)))
            t[i].text = QStringLiteral("||");

    QString out;
    for (const Token& tok : t)
        out += tok.kind == Tok::String ? quoteLiteral(tok.text) : tok.text;
    if (limit) {
        out = out.trimmed();
        // Closing semicolons must go first, since LIMIT has to stand inside the statement.
        while (out.endsWith(u';'))
            out.chop(1);
        out += QStringLiteral(" LIMIT ") + *limit;
    }
    return out;
}
