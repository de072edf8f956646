/*
 * Turns the rows of a memory table into JSON text, built by appending to a single byte array. A
 * whole table becomes an array by walking its cursor from first row to last; each row becomes an
 * object whose members are filtered first and then written according to field type. Nested tables
 * go through a converter of their own with the same field selection, so the recursion follows the
 * depth of the data. The filter must run before a value is written, because the nested branch
 * relies on it having ruled out missing and empty tables.
 */
#include "DataSetConverter.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace {

// Works on UTF-16 units: ASCII is escaped or copied singly, while longer runs of other characters
// are encoded together.
void appendJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            // Rare in the server's tables: hand the rest of the text to the UTF-8 encoder.
            qsizetype j = i;
            // Both halves of a surrogate pair are above 0x80, so the run never splits one and the
            // encoder sees whole characters.
            while (j < text.size() && text[j].unicode() >= 0x80)
                ++j;
            out.append(QStringView(text).mid(i, j - i).toUtf8());
            // The loop's own ++i then lands on j, the first ASCII unit after the run.
            i = j - 1;
            continue;
        }
        switch (c) {
        case u'"':
            out.append("\\\"", 2);
            break;
        case u'\\':
            out.append("\\\\", 2);
            break;
        case u'\n':
            out.append("\\n", 2);
            break;
        case u'\r':
            out.append("\\r", 2);
            break;
        case u'\t':
            out.append("\\t", 2);
            break;
        case u'\b':
            out.append("\\b", 2);
            break;
        case u'\f':
            out.append("\\f", 2);
            break;
        default:
            if (c < 0x20) {
                out.append("\\u00", 4);
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xF]);
            } else {
                out.append(static_cast<char>(c));
            }
        }
    }
    out.append('"');
}

// Digits only, fixed widths: "YYYY-MM-DD", "hh:nn:ss", or both joined by a blank.
void appendDigits(QByteArray& out, int value, int width) {
    // Filled from the right, so short values get leading zeros: 7 with width 2 gives "07". Digits
    // beyond the width are dropped, and the width must not exceed this buffer.
    char buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buf, width);
}

void appendDate(QByteArray& out, const QDate& d) {
    appendDigits(out, d.year(), 4);
    out.append('-');
    appendDigits(out, d.month(), 2);
    out.append('-');
    appendDigits(out, d.day(), 2);
}

void appendTime(QByteArray& out, const QTime& t) {
    appendDigits(out, t.hour(), 2);
    out.append(':');
    appendDigits(out, t.minute(), 2);
    out.append(':');
    appendDigits(out, t.second(), 2);
}

void appendNumber(QByteArray& out, double d) {
    if (!std::isfinite(d)) {
        out.append("null"); // JSON has no infinities
        return;
    }
    char buf[32];
    // to_chars ignores the locale, so the decimal mark is a point as JSON requires, and it gives
    // the shortest text that reads back as the same double: 0.1 stays "0.1".
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, static_cast<qsizetype>(r.ptr - buf));
}

void appendInteger(QByteArray& out, qint64 v) {
    // The longest qint64, the minimum, takes 20 characters with its sign.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<qsizetype>(r.ptr - buf));
}

// "0.00##": two to four decimals, the user's decimal separator, no thousands separator.
QString currencyText(double value) {
    QString s = QString::number(value, 'f', 4);
    // Size minus the point's index counts the point plus the decimals, so stopping at 3 keeps two:
    // "1.5000" shrinks to "1.50", while "1.2345" is untouched. The point is swapped for the local
    // separator only afterwards, since this search needs it.
    while (s.endsWith(u'0') && s.size() - s.indexOf(u'.') > 3)
        s.chop(1);
    return s.replace(u'.', QLocale().decimalPoint());
}

QByteArray base64Lines(const QByteArray& bytes) {
    const QByteArray b64 = bytes.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2);
    // The break goes before every line but the first, so none trails: 60 bytes make 80 characters,
    // written as 76, CR LF, 4.
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i > 0)
            out.append("\r\n");
        out.append(b64.mid(i, 76));
    }
    return out;
}

// Blanks around the origin and its letter case don't matter: " jsonobject " matches "JSONObject".
bool originIs(const TField& field, const char* origin) {
    return QStringView(field.Origin()).trimmed().compare(QLatin1String(origin), Qt::CaseInsensitive) == 0;
}

} // namespace

TDataSetConverter::TDataSetConverter(TFDMemTable* dataSet, TJSONFields fields)
    : fDataSet(dataSet)
    , m_fields(fields) {}

void TDataSetConverter::checkDataSet() const {
    if (!fDataSet)
        throw EDataSetConverterException(QStringLiteral("DataSet Uninformed."));
}

// No table and an empty one both give nullopt, never "[]".
std::optional<QByteArray> TDataSetConverter::ToJSONArray() const {
    if (!fDataSet || fDataSet->IsEmpty())
        return std::nullopt;
    TFDMemTable& table = *fDataSet;
    // Taken before First() moves the cursor, which the table shares with its caller.
    const TBookmark mark = table.GetBookmark();
    // The caller's row is restored however the conversion ends.
    struct Restore {
        TFDMemTable& table;
        TBookmark mark;
        // Runs also when appendRecord throws on an unsupported field type.
        ~Restore() {
            if (table.BookmarkValid(mark))
                table.GotoBookmark(mark);
        }
    } restore{table, mark};

    QByteArray out;
    out.append('[');
    table.First();
    bool first = true;
    while (!table.Eof()) {
        if (!first)
            out.append(',');
        first = false;
        appendRecord(out);
        table.Next();
    }
    out.append(']');
    return out;
}

bool TDataSetConverter::writesMember(const TField& field) const {
    if (m_fields == TJSONFields::Assigned && !field.IsAssigned())
        return false;
    switch (field.DataType()) {
    case TFieldType::ftAutoInc:
        return false; // the server numbers these itself
    // Requiring a non-empty table here is what lets appendValue dereference the nested array
    // without a check.
    case TFieldType::ftDataSet: {
        const TFDMemTable* nested = field.NestedDataSet();
        return nested && !nested->IsEmpty() &&
               (originIs(field, "JSONObject") || originIs(field, "JSONArray"));
    }
    default:
        return true;
    }
}

QByteArray TDataSetConverter::RecordToJSONObject() const {
    QByteArray out;
    appendRecord(out);
    return out;
}

void TDataSetConverter::appendRecord(QByteArray& out) const {
    checkDataSet();
    const TFDMemTable& table = *fDataSet;
    out.append('{');
    // A flag rather than the index decides the comma, since skipped fields would otherwise leave a
    // leading one.
    bool first = true;
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TField& field = *table.Fields(i);
        if (!writesMember(field))
            continue;
        if (!first)
            out.append(',');
        first = false;
        appendJsonString(out, field.FieldName());
        out.append(':');
        appendValue(out, field);
    }
    out.append('}');
}

// Null is treated by type: integers and floats become 0, while currency, BCD, dates and times
// become null.
void TDataSetConverter::appendValue(QByteArray& out, const TField& field) const {
    const bool isNull = field.IsNull();
    switch (field.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftWideString:
    case TFieldType::ftWideMemo:
        appendJsonString(out, field.Value().toString());
        return;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftShortint:
    case TFieldType::ftLargeint:
        appendInteger(out, isNull ? 0 : field.AsLargeInt());
        return;
    case TFieldType::ftBoolean:
        if (originIs(field, "Integer"))
            out.append(field.AsBoolean() ? "1" : "0");
        else
            out.append(field.AsBoolean() ? "true" : "false");
        return;
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
        appendNumber(out, isNull ? 0.0 : field.AsFloat());
        return;
    default:
        break;
    }

    if (isNull) {
        switch (field.DataType()) {
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftFMTBcd:
        case TFieldType::ftDate:
        case TFieldType::ftTime:
        case TFieldType::ftDateTime:
        case TFieldType::ftTimeStamp:
            out.append("null");
            return;
        default:
            break;
        }
    }

    switch (field.DataType()) {
    case TFieldType::ftCurrency:
        // Currency goes out as a quoted string because its separator may be a comma: 12.5 can
        // become "12,50". BCD below stays a bare number.
        appendJsonString(out, currencyText(field.AsCurrency()));
        return;
    case TFieldType::ftBCD:
    case TFieldType::ftFMTBcd:
        appendNumber(out, field.AsFloat());
        return;
    case TFieldType::ftDate:
        out.append('"');
        appendDate(out, field.AsDate());
        out.append('"');
        return;
    case TFieldType::ftTime:
        out.append('"');
        appendTime(out, field.AsTime());
        out.append('"');
        return;
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp: {
        const QDateTime dt = field.AsDateTime();
        out.append('"');
        appendDate(out, dt.date());
        out.append(' ');
        appendTime(out, dt.time());
        out.append('"');
        return;
    }
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftStream:
        // Base64 in lines of 76 characters joined by CR LF, written here as JSON escapes.
        out.append('"');
        out.append(base64Lines(field.AsBytes()).replace("\r\n", "\\r\\n"));
        out.append('"');
        return;
    case TFieldType::ftDataSet: {
        // A "JSONObject" origin writes just the row the nested table stands on; otherwise the
        // filter has left only "JSONArray", which writes all its rows.
        const TDataSetConverter inner(field.NestedDataSet(), m_fields);
        if (originIs(field, "JSONObject"))
            inner.appendRecord(out);
        else
            out.append(*inner.ToJSONArray());
        return;
    }
    default:
        // Ends the whole conversion: the partial text is discarded with the exception.
        throw EDataSetConverterException(
            QStringLiteral("Cannot find type for field \"%1\"").arg(field.FieldName()));
    }
}

std::optional<QByteArray> DataSetToJSON(TFDMemTable& table, TJSONFields fields) {
    return TDataSetConverter(&table, fields).ToJSONArray();
}
