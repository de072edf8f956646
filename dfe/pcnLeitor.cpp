/*
 * Reads values out of an XML answer by searching its text, without parsing it. CarregarArquivo or
 * the caller fills Arquivo; rExtrai then cuts a group out of the level above, stores it in
 * m_niveis and makes it the current Grupo, and rCampo, rCampoCNPJCPF and rAtributo read from that
 * Grupo. Calls therefore go from the outer level inwards, with the fields read after the
 * extraction they belong to. What is absent comes back empty, zero or invalid, while malformed
 * dates and times throw EConvertError.
 */
#include "pcnLeitor.h"

#include "Exception.h"
#include "FiscalText.h"
#include "pcnAuxiliar.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace {

qsizetype find(QStringView haystack, const QString& needle, qsizetype from = 0) {
    // Tags are looked up without regard to letter case. The needles begin with '<', which has no
    // other case: finding it exactly and comparing only from there is the same search, and much
    // faster than a case-insensitive scan of every character of a large document.
    if (needle.isEmpty() || needle.front().isLetter())
        return haystack.indexOf(needle, from, Qt::CaseInsensitive);
    const QChar primeiro = needle.front();
    const qsizetype n = needle.size();
    const auto minuscula = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (qsizetype at = haystack.indexOf(primeiro, from); at >= 0; at = haystack.indexOf(primeiro, at + 1)) {
        // The candidates come in rising order, so once one does not fit in the remaining text no
        // later one can.
        if (at + n > haystack.size())
            return -1;
        qsizetype i = 1;
        // Starts at 1 because the first character already matched. For the needle "<item>" in
        // "<b><ITEM>", position 0 fails at b against i and position 3 matches to the end, so 3 is
        // returned.
        for (; i < n; ++i) {
            const char16_t h = haystack[at + i].unicode();
            const char16_t c = needle[i].unicode();
            if (h >= 0x80 || c >= 0x80)
                break; // beyond ASCII, Qt's own case folding decides
            if (minuscula(h) != minuscula(c))
                break;
        }
        // Either the whole needle matched, or the loop stopped at a character beyond ASCII and Qt
        // compares the rest from there. A stop at two differing ASCII characters is a plain
        // mismatch and moves on to the next candidate.
        if (i == n || (i < n && (haystack[at + i].unicode() >= 0x80 || needle[i].unicode() >= 0x80) &&
                       QStringView(haystack)
                               .mid(at + i, n - i)
                               .compare(QStringView(needle).mid(i), Qt::CaseInsensitive) == 0))
            return at;
    }
    return -1;
}

// Being noreturn, it lets functions that return a value end with this call, as lerDataHora does.
[[noreturn]] void dataInvalida(const QString& conteudo) {
    throw EConvertError(
        QStringLiteral("'%1' não é uma data ou hora válida").arg(fiscaltext::excerpt(conteudo)));
}

// QDate accepts impossible values such as 31 February and only marks itself invalid, so the check
// here turns them into an exception that quotes the text read.
QDate data(int y, int m, int d, const QString& conteudo) {
    const QDate date(y, m, d);
    if (!date.isValid())
        dataInvalida(conteudo);
    return date;
}

QTime hora(int h, int n, int s, const QString& conteudo) {
    const QTime time(h, n, s);
    if (!time.isValid())
        dataInvalida(conteudo);
    return time;
}

// Fails on empty text too. The fixed-position reads in rCampo rely on this: a date cut short
// yields an empty piece and throws instead of giving a wrong date.
int numero(const QString& digits, const QString& conteudo) {
    bool ok = false;
    const int v = digits.toInt(&ok);
    if (!ok)
        dataInvalida(conteudo);
    return v;
}

QDateTime lerDataHora(const QString& c) {
    // YYYY-MM-DDThh:nn[:ss]... (an offset or fraction after the seconds is ignored)
    static const QRegularExpression iso(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?)"));
    // DD/MM/YYYY hh:nn[:ss], with a blank, a T or nothing between date and time
    static const QRegularExpression br(
        QStringLiteral(R"(^(\d{2})/(\d{2})/(\d{4})[ T]?(\d{2}):(\d{2})(?::(\d{2}))?)"));
    for (const auto* re : {&iso, &br}) {
        const auto m = re->match(c);
        if (!m.hasMatch())
            continue;
        // The two patterns capture day and year in opposite places: "05/03/2024 14:30" gives the
        // year from group 3, the month from group 2 and the day from group 1. Group 6 is empty
        // without seconds, which then count as 0.
        const bool isIso = re == &iso;
        const int y = numero(m.captured(isIso ? 1 : 3), c);
        const int mo = numero(m.captured(2), c);
        const int d = numero(m.captured(isIso ? 3 : 1), c);
        const int s = m.captured(6).isEmpty() ? 0 : numero(m.captured(6), c);
        // Built in local time from the digits as written; an offset in the text does not shift the
        // hour.
        return QDateTime(data(y, mo, d, c), hora(numero(m.captured(4), c), numero(m.captured(5), c), s, c));
    }
    dataInvalida(c);
}

// "." or "," as separator; where several occur, only the last one separates.
double lerDecimal(const QString& c) {
    // "1.234,56" first becomes "1.234.56"; the points before the last one are then removed,
    // leaving 1234.56. Text that still does not convert gives 0 and no exception.
    QString s = c;
    s.replace(u',', u'.');
    const qsizetype last = s.lastIndexOf(u'.');
    if (last >= 0)
        s = s.left(last).remove(u'.') + s.mid(last);
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok ? v : 0;
}

} // namespace

QString TLeitor::rExtrai(int nivel, const QString& TagInicio, const QString& TagFim, int item) {
    // Refreshed on each call, so a new Arquivo takes effect at the next extraction. The valid
    // levels are 1 to 10, one less than the size of the array, since entry 0 holds the whole
    // answer.
    m_niveis[0] = Arquivo;
    const QString fim = TagFim.isEmpty() ? TagInicio : TagFim;
    // Cleared before anything can fail, so after an unsuccessful extraction the field reads find
    // nothing. The entry in m_niveis keeps its earlier group, so test the result before extracting
    // at a deeper level.
    Grupo.clear();
    if (nivel < 1 || nivel >= static_cast<int>(m_niveis.size()))
        return QString();
    const QString& origem = m_niveis[static_cast<size_t>(nivel - 1)];

    const QString fechamento = QStringLiteral("</") + fim + u'>';
    const QString fechamentoPrefixado = QStringLiteral("</") + fim + u':';
    // Gives the position just after the closing tag, or -1. The exact tag is searched through the
    // rest of the text first; only without one does a closing tag made of the name, a colon and
    // more text count.
    auto fimDoGrupo = [&](qsizetype de) -> qsizetype {
        qsizetype at = find(origem, fechamento, de);
        if (at >= 0)
            return at + fechamento.size();
        at = find(origem, fechamentoPrefixado, de);
        if (at < 0)
            return -1;
        const qsizetype gt = origem.indexOf(u'>', at);
        return gt < 0 ? -1 : gt + 1;
    };

    // Walks to the item-th closing tag by position; copying the rest at each step made reading
    // the n-th of many groups quadratic.
    qsizetype inicio = 0;
    // For item 3 the loop passes two closing tags, and the search below then ends at the third. An
    // item of 1 or less takes the first group.
    for (int i = 1; i < item; ++i) {
        inicio = fimDoGrupo(inicio);
        if (inicio < 0)
            return QString(); // fewer occurrences than asked for
    }
    const qsizetype end = fimDoGrupo(inicio);
    if (end < 0)
        return QString();
    // A view, not a copy: a group may be a whole document of many megabytes.
    const QStringView texto = QStringView(origem).mid(inicio, end - inicio);

    // Looks only between the previous closing tag and this one. The bare tag is preferred over one
    // with attributes, and that over one where a colon follows the name, whichever comes first in
    // the text.
    qsizetype start = find(texto, u'<' + TagInicio + u'>');
    if (start < 0)
        start = find(texto, u'<' + TagInicio + u' ');
    if (start < 0)
        start = find(texto, u'<' + TagInicio + u':');
    if (start < 0)
        return QString();

    QStringView resto = texto.mid(start);
    while (!resto.isEmpty() && resto.back().isSpace())
        resto.chop(1);
    const QString grupo = resto.toString();
    m_niveis[static_cast<size_t>(nivel)] = grupo;
    Grupo = grupo;
    return grupo;
}

QVariant TLeitor::rCampo(TpcnTipoCampo Tipo, const QString& TAG, const QString& TAGparada) {
    const QString abre = u'<' + TAG.trimmed() + u'>';
    const QString fecha = QStringLiteral("</") + TAG.trimmed() + u'>';
    const qsizetype a = find(Grupo, abre);
    // b marks the limit for the field: its own closing tag, or the opening of TAGparada. A field
    // that starts after the stop tag gives b < a and reads as empty, so a value from a later group
    // is not picked up. When the stop tag is absent, b equals a and the field is read normally.
    const qsizetype b = TAGparada.isEmpty() ? find(Grupo, fecha) : [&] {
        const qsizetype p = find(Grupo, u'<' + TAGparada.trimmed() + u'>');
        return p < 0 ? a : p;
    }();
    QString conteudo;
    if (b >= a && b >= 0) {
        qsizetype inicio = -1;
        if (a >= 0) {
            inicio = a + abre.size();
        } else {
            // A tag with attributes: the content begins after the last ">" before the end.
            const qsizetype gt = Grupo.lastIndexOf(u'>', b - 1);
            inicio = gt < 0 ? -1 : gt + 1;
        }
        const qsizetype fim = inicio < 0 ? -1 : find(Grupo, fecha, inicio);
        if (fim >= 0)
            conteudo = Grupo.mid(inicio, fim - inicio).trimmed();
    }

    switch (Tipo) {
    case TpcnTipoCampo::tcStr:
        return DecodificarTextoXML(conteudo);
    case TpcnTipoCampo::tcEsp:
        return conteudo;
    case TpcnTipoCampo::tcInt:
    case TpcnTipoCampo::tcInt64: {
        // The text passes through onlyDigits before the conversion; with no digits, or too many
        // for 64 bits, the result is 0.
        const QString d = fiscaltext::onlyDigits(conteudo);
        bool ok = false;
        const qint64 v = d.toLongLong(&ok);
        return QVariant::fromValue<qint64>(ok ? v : 0);
    }
    case TpcnTipoCampo::tcDat: {
        if (conteudo.isEmpty())
            return QDate();
        static const QRegularExpression re(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}))"));
        const auto m = re.match(conteudo);
        if (!m.hasMatch())
            dataInvalida(conteudo);
        return data(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), conteudo);
    }
    case TpcnTipoCampo::tcDatHor:
        return conteudo.isEmpty() ? QDateTime() : lerDataHora(conteudo);
    case TpcnTipoCampo::tcHor:
    case TpcnTipoCampo::tcHorCFe: {
        if (conteudo.isEmpty())
            return QTime();
        const bool cfe = Tipo == TpcnTipoCampo::tcHorCFe;
        if (conteudo.size() < (cfe ? 6 : 8))
            dataInvalida(conteudo);
        // The pieces start 3 apart in "14:30:05" and 2 apart in "143005", where the separators are
        // missing.
        const int step = cfe ? 2 : 3;
        return hora(numero(conteudo.mid(0, 2), conteudo), numero(conteudo.mid(step, 2), conteudo),
                    numero(conteudo.mid(2 * step, 2), conteudo), conteudo);
    }
    case TpcnTipoCampo::tcDatCFe:
    case TpcnTipoCampo::tcDatVcto:
    case TpcnTipoCampo::tcDatBol: {
        if (conteudo.isEmpty())
            return QDate();
        if (Tipo == TpcnTipoCampo::tcDatCFe)
            return data(numero(conteudo.mid(0, 4), conteudo), numero(conteudo.mid(4, 2), conteudo),
                        numero(conteudo.mid(6, 2), conteudo), conteudo);
        // With separators, "05/03/2024" has its month at 3 and its year at 6; without them,
        // "05032024" has them at 2 and 4.
        const int sep = Tipo == TpcnTipoCampo::tcDatVcto ? 1 : 0;
        return data(numero(conteudo.mid(4 + 2 * sep, 4), conteudo),
                    numero(conteudo.mid(2 + sep, 2), conteudo), numero(conteudo.mid(0, 2), conteudo),
                    conteudo);
    }
    case TpcnTipoCampo::tcDatHorCFe: {
        if (conteudo.isEmpty())
            return QDateTime();
        return QDateTime(data(numero(conteudo.mid(0, 4), conteudo), numero(conteudo.mid(4, 2), conteudo),
                              numero(conteudo.mid(6, 2), conteudo), conteudo),
                         hora(numero(conteudo.mid(8, 2), conteudo), numero(conteudo.mid(10, 2), conteudo),
                              numero(conteudo.mid(12, 2), conteudo), conteudo));
    }
    case TpcnTipoCampo::tcDe2:
    case TpcnTipoCampo::tcDe3:
    case TpcnTipoCampo::tcDe4:
    case TpcnTipoCampo::tcDe5:
    case TpcnTipoCampo::tcDe6:
    case TpcnTipoCampo::tcDe7:
    case TpcnTipoCampo::tcDe8:
    case TpcnTipoCampo::tcDe10: {
        if (!FloatIsIntString)
            return lerDecimal(conteudo);
        if (conteudo.isEmpty())
            return 0.0;
        bool ok = false;
        const qint64 inteiro = conteudo.toLongLong(&ok);
        if (!ok)
            throw EConvertError(
                QStringLiteral("'%1' não é um valor numérico válido").arg(fiscaltext::excerpt(conteudo)));
        // The number arrives without a separator and its type supplies the scale: with two
        // decimals, "1234" becomes 12.34. In this mode text that is not an integer throws, unlike
        // lerDecimal.
        return static_cast<double>(inteiro) / std::pow(10.0, CasasDecimais(Tipo));
    }
    default:
        throw Exception(QStringLiteral("Tag <%1> com conteúdo inválido. %2")
                            .arg(TAG.toUpper(), fiscaltext::excerpt(conteudo)));
    }
}

// CPF is tried only when CNPJ is missing or empty, under the same stop tag.
QString TLeitor::rCampoCNPJCPF(const QString& TAGparada) {
    QString v = rCampo(TpcnTipoCampo::tcStr, QStringLiteral("CNPJ"), TAGparada).toString();
    if (v.isEmpty())
        v = rCampo(TpcnTipoCampo::tcStr, QStringLiteral("CPF"), TAGparada).toString();
    return v;
}

QVariant TLeitor::rAtributo(const QString& Atributo, const QString& Tag) {
    if (Atributo.isEmpty())
        return QString();
    // Returns where the attribute stands and how many characters to skip to get past its name. A
    // name given without "=" is tried with "=" first and then with a blank after it. Letter case
    // matters here, unlike in the tag searches.
    auto procurar = [&](qsizetype from) -> std::pair<qsizetype, qsizetype> {
        if (Atributo.endsWith(u'='))
            return {Grupo.indexOf(Atributo, from), Atributo.size()};
        qsizetype at = Grupo.indexOf(Atributo + u'=', from);
        if (at < 0)
            at = Grupo.indexOf(Atributo + u' ', from);
        return {at, Atributo.size() + 1};
    };
    auto [at, length] = procurar(0);
    if (!Tag.isEmpty()) {
        const qsizetype tagAt = Grupo.indexOf(Tag);
        // Searches again from Tag when the first hit lies before it, so an attribute of the same
        // name on an earlier element is passed over.
        if (tagAt >= 0 && at >= 0 && at < tagAt)
            std::tie(at, length) = procurar(tagAt);
    }
    if (at < 0)
        return QString();
    const qsizetype from = at + length;
    const qsizetype dq = Grupo.indexOf(u'"', from);
    const qsizetype sq = Grupo.indexOf(u'\'', from);
    const qsizetype open = dq < 0 ? sq : (sq < 0 ? dq : std::min(dq, sq));
    if (open < 0)
        return QString();
    // The closing quote must be the same character as the opening one, so an apostrophe inside
    // double quotes stays part of the value.
    const qsizetype close = Grupo.indexOf(Grupo[open], open + 1);
    if (close < 0)
        return QString();
    return DecodificarTextoXML(Grupo.mid(open + 1, close - open - 1));
}

int TLeitor::PosLast(const QString& SubStr, const QString& S) {
    const qsizetype at = S.lastIndexOf(SubStr);
    return at < 0 ? 0 : static_cast<int>(at) + 1;
}

// A file that cannot be opened leaves Arquivo as it was. The bytes are decoded as UTF-8, whatever
// encoding the document declares.
bool TLeitor::CarregarArquivo(const QString& CaminhoArquivo) {
    QFile f(CaminhoArquivo);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    Arquivo = QString::fromUtf8(f.readAll());
    return true;
}
