#include "FiscalText.h"

namespace fiscaltext {

QString removeAccents(const QString& text) {
    static const QString from = QStringLiteral("ÀÁÂÃÄÅàáâãäåÈÉÊËèéêëÌÍÎÏìíîïÒÓÔÕÖòóôõöÙÚÛÜùúûüÇçÑñÝýÿ");
    static const QString to = QStringLiteral("AAAAAAaaaaaaEEEEeeeeIIIIiiiiOOOOOoooooUUUUuuuuCcNnYyy");
    QString out = text;
    for (QChar& c : out) {
        const qsizetype at = c.unicode() >= 0xC0 ? from.indexOf(c) : -1;
        if (at >= 0)
            c = to[at];
    }
    return out;
}

QString escapeXml(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString formatDecimal(double value, int decimals) {
    // QString::number always writes the C locale's form.
    QString s = QString::number(value, 'f', decimals);
    if (s.startsWith(u'-') && s.count(u'0') + s.count(u'.') == s.size() - 1)
        s.remove(0, 1); // a value that rounds to zero has no sign
    return s;
}

bool isDigits(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString onlyDigits(const QString& text) {
    QString out;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out;
}

namespace {

// Weights 2, 3, ... up to `maxWeight`, then 2 again, from the rightmost digit; 11 - sum mod 11,
// or 0 when that remainder is 0 or 1.
int checkDigit(QStringView digits, int maxWeight) {
    int sum = 0;
    int weight = 2;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i].unicode() - u'0') * weight;
        weight = weight >= maxWeight ? 2 : weight + 1;
    }
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

bool checksOut(const QString& digits, qsizetype length, int maxWeight) {
    if (digits.size() != length || !isDigits(digits))
        return false;
    const QStringView v(digits);
    const int d1 = checkDigit(v.left(length - 2), maxWeight);
    const int d2 = checkDigit(v.left(length - 1), maxWeight);
    return d1 == digits[length - 2].unicode() - u'0' && d2 == digits[length - 1].unicode() - u'0';
}

} // namespace

bool isValidCnpj(const QString& digits) {
    return checksOut(digits, 14, 9);
}

bool isValidCpf(const QString& digits) {
    return checksOut(digits, 11, 11);
}

} // namespace fiscaltext
