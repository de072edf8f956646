/*
 * Converts, cleans, formats and checks the texts and numbers of fiscal data, in functions that
 * share only constant tables. The CNPJ and CPF checks both go through checksOut(), which
 * recomputes the two final digits with mod11CheckDigit(), itself built on mod11Remainder().
 * textoDeTabela() decodes bytes as UTF-8 and falls back to fromWindows1252() when they are not
 * valid.
 */
#include "FiscalText.h"

#include <QStringDecoder>

#include <array>

namespace fiscaltext {

namespace {

// The code points of the bytes 0x80 to 0x9F in Windows-1252; the undefined ones keep their byte.
constexpr std::array<char16_t, 32> kCp1252 = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

// Each byte gives exactly one character, so no input can fail: 0x80 takes table entry 0, the euro
// sign, while 0xE7 lies outside the table and becomes U+00E7, "ç".
QString fromWindows1252(const QByteArray& bytes) {
    QString s;
    s.reserve(bytes.size());
    for (char c : bytes) {
        // Where char is signed, 0xE7 would be negative and miss the range test without this cast.
        const auto b = static_cast<unsigned char>(c);
        s += (b >= 0x80 && b <= 0x9F) ? QChar(kCp1252[b - 0x80]) : QChar(b);
    }
    return s;
}

QString removeAccents(const QString& text) {
    // The two strings are read in parallel: a letter added to one needs its counterpart at the
    // same position in the other. Characters not listed pass unchanged, combining accents among
    // them.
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

// One pass over the input, so the "&" of an entity just written is not escaped again. Text already
// escaped is: "&lt;" becomes "&amp;lt;".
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
    // With two decimals, -0.004 gives "-0.00": three zeros and a point make 4, the size less the
    // sign, so the sign goes. "-0.05" counts only 3 and keeps it.
    if (s.startsWith(u'-') && s.count(u'0') + s.count(u'.') == s.size() - 1)
        s.remove(0, 1); // a value that rounds to zero has no sign
    return s;
}

// The limit counts the text kept, not the dots: "abcdef" cut at 4 gives "abcd...", 7 characters
// long.
QString excerpt(const QString& text, qsizetype maxChars) {
    if (text.size() <= maxChars)
        return text;
    qsizetype n = maxChars;
    if (n > 0 && text[n - 1].isHighSurrogate())
        --n; // never half a character
    return text.left(n) + QStringLiteral("...");
}

// Accepts only 0 to 9, not the digits of other scripts, because the mod 11 sums subtract '0' from
// each character.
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

// Weights start at 2 on the last digit and grow leftwards, returning to 2 after maxWeight. For
// "123": 3*2 + 2*3 + 1*4 = 16, remainder 5. The caller must pass digits only.
int mod11Remainder(QStringView digits, int maxWeight) {
    int sum = 0;
    int weight = 2;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i].unicode() - u'0') * weight;
        weight = weight >= maxWeight ? 2 : weight + 1;
    }
    return sum % 11;
}

int mod11CheckDigit(QStringView digits, int maxWeight) {
    const int r = mod11Remainder(digits, maxWeight);
    // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit, so they become 0; a
    // remainder of 5 gives 6.
    return r < 2 ? 0 : 11 - r;
}

// Tests the form alone; the key's own check digit is not computed.
bool hasAccessKeyForm(const QString& text) {
    return text.size() == 44 && isDigits(text);
}

namespace {

bool checksOut(const QString& digits, qsizetype length, int maxWeight) {
    // Comes first because the subscripts and sums below need exactly this length and nothing but
    // digits.
    if (digits.size() != length || !isDigits(digits))
        return false;
    const QStringView v(digits);
    const int d1 = mod11CheckDigit(v.left(length - 2), maxWeight);
    // The second digit also covers the first one as written in the text, hence one character more
    // than above.
    const int d2 = mod11CheckDigit(v.left(length - 1), maxWeight);
    return d1 == digits[length - 2].unicode() - u'0' && d2 == digits[length - 1].unicode() - u'0';
}

struct FederalUnit {
    const char* abbreviation;
    int code;
};

// Searched from end to end in both directions, so the order is free, but each abbreviation and
// each code must appear once.
constexpr std::array<FederalUnit, 27> federalUnits{{
    {"AC", 12}, {"AL", 27}, {"AP", 16}, {"AM", 13}, {"BA", 29}, {"CE", 23}, {"DF", 53},
    {"ES", 32}, {"GO", 52}, {"MA", 21}, {"MT", 51}, {"MS", 50}, {"MG", 31}, {"PA", 15},
    {"PB", 25}, {"PR", 41}, {"PE", 26}, {"PI", 22}, {"RJ", 33}, {"RN", 24}, {"RS", 43},
    {"RO", 11}, {"RR", 14}, {"SC", 42}, {"SP", 35}, {"SE", 28}, {"TO", 17},
}};

} // namespace

// The match is exact: "SP" gives 35, "sp" gives -1.
int ufCode(const QString& abbreviation) {
    for (const FederalUnit& u : federalUnits)
        if (abbreviation == QLatin1String(u.abbreviation))
            return u.code;
    return -1;
}

QString ufAbbreviation(int code) {
    for (const FederalUnit& u : federalUnits)
        if (code == u.code)
            return QString::fromLatin1(u.abbreviation);
    return QString();
}

bool isValidCnpj(const QString& digits) {
    // Over the first 12 digits the weights run, from the right, 2 to 9 and then 2 to 5.
    // Punctuation makes the check fail, so strip it first.
    return checksOut(digits, 14, 9);
}

bool isValidCpf(const QString& digits) {
    // At most 10 digits are summed, so the weights go from 2 to 11 and do not wrap.
    return checksOut(digits, 11, 11);
}

} // namespace fiscaltext

QString fiscaltext::textoDeTabela(QByteArray dados) {
    // Removed before decoding, so the mark reaches neither reading of the bytes.
    if (dados.startsWith("\xEF\xBB\xBF"))
        dados.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString texto = utf8.decode(dados);
    // One invalid sequence sends the whole text to the other encoding, with no mixing: the bytes
    // E7 E3 6F are not UTF-8 and are read as "ção".
    if (utf8.hasError())
        texto = fromWindows1252(dados);
    // Leaves lines ending in a bare line feed, whichever encoding was used.
    texto.remove(u'\r');
    return texto;
}
