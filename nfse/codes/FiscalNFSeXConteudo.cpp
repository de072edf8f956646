/*
 * Turns the text of XML answer elements into typed values and prepares message text on its way in
 * and out. NodeContent trims the element's text and hands it to the integer, decimal, date or time
 * reader that its kind asks for; a missing element counts as empty text. Depending on the reader,
 * unreadable content becomes 0 or raises EConvertError. The clean-up functions work on the raw
 * answer before parsing and the two wrappers on a message to be sent, all by plain text
 * replacement.
 */
#include "FiscalNFSeXConteudo.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace nfse {

namespace {

// Blanks and control characters at both ends, as the runtime's trim removes them.
QString aparar(const QString& s) {
    qsizetype inicio = 0;
    qsizetype fim = s.size();
    while (inicio < fim && s.at(inicio).unicode() <= 0x20)
        ++inicio;
    while (fim > inicio && s.at(fim - 1).unicode() <= 0x20)
        --fim;
    return s.mid(inicio, fim - inicio);
}

template <typename T>
T lerInteiro(const QString& conteudo) {
    // Only ASCII digits are kept, so "12.345" reads as 12345. Without digits, or above the range
    // of T, the result is 0 and no error is raised.
    QString digitos;
    for (QChar c : conteudo)
        if (c >= u'0' && c <= u'9')
            digitos += c;
    bool ok = false;
    const qlonglong v = digitos.toLongLong(&ok);
    if (!ok || v > std::numeric_limits<T>::max())
        return 0;
    return static_cast<T>(v);
}

double lerDecimal(QString s, const TFiscalXmlNode& no) {
    // The last point or comma is the decimal separator and earlier ones are grouping: "1.234,56"
    // and "1,234.56" both become 1234.56. A single separator is therefore decimal, so "1.234" is
    // 1.234.
    const qsizetype ultimo = std::max(s.lastIndexOf(u'.'), s.lastIndexOf(u','));
    if (ultimo >= 0) {
        QString antes = s.left(ultimo);
        antes.remove(u'.');
        antes.remove(u',');
        s = antes + u'.' + s.mid(ultimo + 1);
    }
    const QString elemento = no ? QString::fromUtf8(no.localName()) : QString();
    static const QRegularExpression digito(QStringLiteral("[0-9]"));
    // An amount is plain digits with one decimal separator. A well-formed one too large to hold,
    // or a number in another form (an exponent, "inf", "nan"), is no amount the note can be filed
    // with: read as 0 it would pass for a real value, so the note is refused with the element named.
    static const QRegularExpression simples(QStringLiteral("^[+-]?[0-9]*\\.?[0-9]*$"));
    if (simples.match(s).hasMatch()) {
        // The pattern also accepts a lone sign or a lone separator; these hold no digit and read
        // as 0.
        if (!s.contains(digito))
            return 0.0;
        bool ok = false;
        const double v = s.toDouble(&ok);
        if (ok && std::isfinite(v))
            return v;
        throw EConvertError(QStringLiteral("Valor fora do limite em <%1>: número de %2 dígitos.")
                                .arg(elemento)
                                .arg(s.count(digito)));
    }
    // Tells numbers in another notation, which are refused, from text that is no number at all:
    // "1e5" raises, "abc" falls through to 0.
    static const QRegularExpression outraForma(
        QStringLiteral("^[+-]?(?:(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)e[+-]?[0-9]+|inf|infinity|nan)$"),
        QRegularExpression::CaseInsensitiveOption);
    if (outraForma.match(s).hasMatch())
        throw EConvertError(QStringLiteral("Valor fora do padrão decimal em <%1>: %2.")
                                .arg(elemento, s.size() > 40 ? s.left(40) + QStringLiteral("...") : s));
    return 0.0;
}

[[noreturn]] void dataInvalida(const QString& texto) {
    throw EConvertError(QStringLiteral("'%1' não é uma data válida").arg(texto));
}

[[noreturn]] void horaInvalida(const QString& texto) {
    throw EConvertError(QStringLiteral("'%1' não é uma hora válida").arg(texto));
}

// The positions say where minutes and seconds start: 3 and 6 for "10:20:30", 2 and 4 for "102030".
QTime lerHora(const QString& texto, int posMin, int posSeg) {
    bool okH = false, okM = false, okS = false;
    const int h = texto.mid(0, 2).toInt(&okH);
    const int m = texto.mid(posMin, 2).toInt(&okM);
    int s = texto.mid(posSeg, 2).toInt(&okS);
    // Missing or unreadable seconds count as 0, so "08:30" is 08:30:00. The hour and minutes must
    // be readable.
    if (!okS)
        s = 0;
    if (!okH || !okM || h > 23 || m > 59 || s > 59 || h < 0 || m < 0 || s < 0)
        horaInvalida(texto);
    return QTime(h, m, s);
}

QString doisDigitos(const QString& s) {
    return s.size() == 1 ? QStringLiteral("0") + s : s;
}

} // namespace

QDateTime LerDataFiscal(const QString& original, TFiscalTipoCampo tipo) {
    QString texto = aparar(original.toUpper());
    // The text is upper-cased first so that a small t or z works too. The UTC mark is dropped
    // without shifting the time.
    texto.remove(u'Z');
    if (texto.isEmpty())
        return QDateTime();

    static const QRegularExpression oitoDigitos(QStringLiteral("^\\d{8}$"));
    static const QRegularExpression seisDigitos(QStringLiteral("^\\d{6}$"));
    QString parteData, parteHora;
    // Compact forms are spelled out with slashes to share the parsing below: "20240315" becomes
    // 2024/03/15 and "202403" becomes 2024/03/01.
    if (oitoDigitos.match(texto).hasMatch()) {
        parteData = texto.left(4) + u'/' + texto.mid(4, 2) + u'/' + texto.mid(6, 2);
    } else if (seisDigitos.match(texto).hasMatch()) {
        parteData = texto.left(4) + u'/' + texto.mid(4, 2) + QStringLiteral("/01");
    } else {
        qsizetype corte = texto.indexOf(u'T');
        if (corte < 0)
            corte = texto.indexOf(u' ');
        parteData = corte < 0 ? texto : texto.left(corte);
        parteHora = corte < 0 ? QString() : texto.mid(corte + 1).trimmed();
        // Ten characters hold a full date, so the cut drops an offset attached to a date without a
        // time: "2024-03-15-03:00" keeps 2024-03-15.
        parteData = parteData.left(10).replace(u'-', u'/');
    }

    QStringList campos = parteData.split(u'/');
    int ano = 0, mes = 0, dia = 0;
    bool okA = false, okM = false, okD = false;
    if (campos.first().size() == 4) {
        // Year first: a missing day is the first of the month.
        while (campos.size() < 3)
            campos << QStringLiteral("01");
        // A year of zeros means no date and is not an error.
        if (campos.first() == u"0000")
            return QDateTime();
        ano = campos[0].toInt(&okA);
        mes = doisDigitos(campos[1]).toInt(&okM);
        dia = doisDigitos(campos[2]).toInt(&okD);
    } else {
        if (campos.size() == 2 && campos[1].size() == 4)
            campos.prepend(QStringLiteral("01"));
        if (campos.size() != 3)
            dataInvalida(original);
        if (campos[2] == u"0000")
            return QDateTime();
        // The kind matters only for dates that do not start with the year: "03/04/2024" is 3
        // April, or 4 March for tcDatUSA.
        const bool mesPrimeiro = tipo == TFiscalTipoCampo::tcDatUSA;
        ano = campos[2].toInt(&okA);
        mes = campos[mesPrimeiro ? 0 : 1].toInt(&okM);
        dia = campos[mesPrimeiro ? 1 : 0].toInt(&okD);
    }
    const QDate data(ano, mes, dia);
    if (!okA || !okM || !okD || !data.isValid())
        dataInvalida(original);

    QTime hora(0, 0);
    if (!parteHora.isEmpty()) {
        // The offset must go before the split on colons: "10:20:30-03:00" would otherwise give
        // "30-03" as seconds and be refused. The time stays as written, with no zone conversion.
        static const QRegularExpression fuso(QStringLiteral("[+-]\\d{2}:\\d{2}$"));
        parteHora.remove(fuso);
        const qsizetype ponto = parteHora.indexOf(u'.');
        if (ponto >= 0)
            parteHora.truncate(ponto);
        const QStringList hms = parteHora.split(u':');
        // Minutes or seconds left out count as 0, but unreadable ones refuse the whole value,
        // unlike lerHora, which takes bad seconds as 0.
        bool okH = false, okMi = false, okS = true;
        const int h = hms.value(0).toInt(&okH);
        const int mi = hms.size() > 1 ? hms[1].toInt(&okMi) : (okMi = true, 0);
        const int s = hms.size() > 2 ? hms[2].toInt(&okS) : 0;
        hora = QTime(h, mi, s);
        if (!okH || !okMi || !okS || !hora.isValid())
            dataInvalida(original);
    }
    return QDateTime(data, hora);
}

QVariant NodeContent(const TFiscalXmlNode& no, TFiscalTipoCampo tipo) {
    const QString conteudo = no ? aparar(no.text()) : QString();
    using T = TFiscalTipoCampo;
    switch (tipo) {
    case T::tcStr:
    case T::tcEsp:
        return conteudo;
    case T::tcInt:
        // The sign is dropped with every other non-digit, as the services' readers always did.
        return lerInteiro<int>(conteudo);
    case T::tcInt64:
        return lerInteiro<qint64>(conteudo);
    // The number of decimals in the kind has no effect here: nothing is rounded.
    case T::tcDe2:
    case T::tcDe3:
    case T::tcDe4:
    case T::tcDe5:
    case T::tcDe6:
    case T::tcDe7:
    case T::tcDe8:
    case T::tcDe10:
        return conteudo.isEmpty() ? 0.0 : lerDecimal(conteudo, no);
    case T::tcDat:
    case T::tcDatHor:
    case T::tcDatCFe:
    case T::tcDatHorCFe:
    case T::tcDatVcto:
    case T::tcDatUSA:
        return conteudo.isEmpty() ? QDateTime() : LerDataFiscal(conteudo, tipo);
    case T::tcHor:
        // A time alone is carried on the fixed date 1899-12-30, so only its time part has meaning.
        return conteudo.isEmpty() ? QDateTime() : QDateTime(QDate(1899, 12, 30), lerHora(conteudo, 3, 6));
    case T::tcHorCFe:
        return conteudo.isEmpty() ? QDateTime() : QDateTime(QDate(1899, 12, 30), lerHora(conteudo, 2, 4));
    case T::tcBool:
        // Only the word "true", in any letter case, counts; "1" reads as false.
        return conteudo.toLower() == u"true";
    case T::tcStrOrig:
    case T::tcNumStr:
        return QString();
    }
    // The switch returns for each declared kind, so this is reached only with a value outside the
    // enumeration.
    const QString nome = no ? QString::fromUtf8(no.localName()) : QString();
    throw Exception(QStringLiteral("Node <%1> com conteúdo inválido. %2").arg(nome, conteudo));
}

QString AttributeContent(const TFiscalXmlNode& no, const QString& atributo) {
    if (!no)
        return QString();
    return aparar(no.attribute(atributo.toUtf8().constData()));
}

QString RemoveTagPrefixes(const QString& texto, const QStringList& prefixos) {
    if (texto.isEmpty())
        return texto;
    QString r = texto;
    for (const QString& p : prefixos) {
        // The prefix must include its colon, or tags that merely start with the same letters would
        // lose them. Namespace declarations and prefixed attributes are left as they are.
        r.replace(QStringLiteral("<") + p, QStringLiteral("<"));
        r.replace(QStringLiteral("</") + p, QStringLiteral("</"));
    }
    return r;
}

QString RetirarPrefixosConhecidos(const QString& texto) {
    static const QStringList prefixos = {
        QStringLiteral("ns1:"), QStringLiteral("ns2:"), QStringLiteral("ns3:"),
        QStringLiteral("ns4:"), QStringLiteral("ns5:"), QStringLiteral("tc:"),
        QStringLiteral("ii:"),  QStringLiteral("p1:"),  QStringLiteral("nfse:")};
    return RemoveTagPrefixes(texto, prefixos);
}

QString CompactarEspacosEntreTags(const QString& texto) {
    QString r = texto;
    // One pass takes one blank from a run beside a tag, so a run of three spaces needs three
    // passes; the loop ends when a pass changes nothing. Blanks at the edges of a value go too,
    // while line feeds stay.
    while (!r.isEmpty()) {
        const QString antes = r;
        r.replace(QStringLiteral(" <"), QStringLiteral("<"));
        r.replace(QStringLiteral("\r<"), QStringLiteral("<"));
        r.replace(QStringLiteral("> "), QStringLiteral(">"));
        r.replace(QStringLiteral(">\r"), QStringLiteral(">"));
        r.remove(u'\r');
        if (r == antes)
            break;
    }
    return r;
}

QString EliminarQuebrasDeLinha(const QString& texto) {
    QString r = texto;
    // Line feeds go first so that a break tag split across lines is still recognised below and
    // becomes a semicolon.
    r.remove(u'\n');
    r.replace(QStringLiteral("<br >"), QStringLiteral(";"));
    r.replace(QStringLiteral("<br>"), QStringLiteral(";"));
    for (const char* s : {"&#xD;", "&#xd;", "&amp;lt;", "&amp;gt;", "&#13;"})
        r.remove(QLatin1String(s));
    r.remove(u'\t');
    r.remove(u'\n');
    r.remove(u'\r');
    return r;
}

QString EscaparMarcacao(const QString& texto) {
    QString r = texto;
    // Done later, this would also hit the entities the next two lines insert, and reading back
    // once would not restore the text.
    r.replace(u'&', QStringLiteral("&amp;"));
    r.replace(u'<', QStringLiteral("&lt;"));
    r.replace(u'>', QStringLiteral("&gt;"));
    return r;
}

QString EnvolverEmCData(const QString& texto) {
    QString corpo = texto;
    // The first section ends after the two brackets and the next one opens with the angle bracket,
    // so neither holds the whole terminator.
    corpo.replace(QStringLiteral("]]>"), QStringLiteral("]]]]><![CDATA[>"));
    return QStringLiteral("<![CDATA[") + corpo + QStringLiteral("]]>");
}

} // namespace nfse
