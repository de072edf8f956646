/*
 * Converts loosely typed values into the form a field stores, and stored values into display text.
 * toStored and toText both choose their branch by storageOf(def.DataType), so a storage kind must
 * be handled in each. In toStored a value of the native type is taken as it is, while text goes
 * through the parsers; what cannot be read ends in notValid, which throws EConvertError. parseDate
 * and parseTime fall back on parseDateTime, which calls neither of them, so the fallback cannot
 * loop.
 */
#include "FieldValue.h"

#include "Exception.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace fieldvalue {
namespace {

// For the text "abc" and "inteiro" the message reads "'abc' não é um valor inteiro válido". Being
// [[noreturn]], it lets toBoolean end without a return value.
[[noreturn]] void notValid(const QVariant& value, const char* what) {
    throw EConvertError(
        QStringLiteral("'%1' não é um valor %2 válido").arg(value.toString(), QLatin1String(what)));
}

bool isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
}

// The user's locale without thousands separators: numbers are shown without them, and a text such as
// "6.499" reads as the decimal it is in the server's form rather than as six thousand.
QLocale numberLocale() {
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return l;
}

double parseFloat(const QString& text, bool* ok) {
    const QString t = text.trimmed();
    double d = numberLocale().toDouble(t, ok);
    // The user's locale goes first, the server's form second. Where the comma is the decimal sign,
    // "6,5" is read at once as 6.5; "6.499" is refused there, its point being a group separator,
    // and the C locale then reads it as 6.499.
    if (!*ok)
        d = QLocale::c().toDouble(t, ok);
    return d;
}

// Rounds halves away from zero. With 4 places, 1.23456 becomes 12345.6, then 12346, then 1.2346.
double roundTo(double value, int places) {
    const double scale = std::pow(10.0, places);
    return std::round(value * scale) / scale;
}

// Text must be a whole number: "12.5" throws, while the double 12.5 is rounded to 13.
qint64 toInteger(const QVariant& value) {
    if (isText(value)) {
        bool ok = false;
        const qint64 v = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            notValid(value, "inteiro");
        return v;
    }
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
        return std::llround(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default: {
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        if (!ok)
            notValid(value, "inteiro");
        return v;
    }
    }
}

double toFloat(const QVariant& value) {
    bool ok = false;
    const double d = isText(value) ? parseFloat(value.toString(), &ok) : value.toDouble(&ok);
    if (!ok)
        notValid(value, "numérico");
    return d;
}

// Text must be "true" or "false" in any case, or "1" or "0"; other text throws. Values that are
// not text follow QVariant's own conversion.
bool toBoolean(const QVariant& value) {
    if (!isText(value))
        return value.toBool();
    const QString t = value.toString().trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
        return false;
    notValid(value, "lógico");
}

} // namespace

QDate parseDate(const QString& text) {
    const QString t = text.trimmed();
    // The day comes before the month in each form with slashes or points; the last form takes
    // single digits, so "5/3/2024" is 5 March.
    for (const char* format : {"yyyy-MM-dd", "dd/MM/yyyy", "dd.MM.yyyy", "d/M/yyyy"}) {
        const QDate d = QDate::fromString(t, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    // Text that also carries a time gives its date part.
    const QDateTime dt = parseDateTime(t);
    return dt.isValid() ? dt.date() : QDate();
}

QTime parseTime(const QString& text) {
    const QString t = text.trimmed();
    // The forms with a single "h" take an hour without its leading zero, such as "9:05".
    for (const char* format : {"hh:mm:ss", "hh:mm:ss.zzz", "hh:mm", "h:mm:ss", "h:mm"}) {
        const QTime time = QTime::fromString(t, QLatin1String(format));
        if (time.isValid())
            return time;
    }
    // A full date-time gives its time part, a date alone the start of that day.
    const QDateTime dt = parseDateTime(t);
    return dt.isValid() ? dt.time() : QTime();
}

QDateTime parseDateTime(const QString& text) {
    const QString t = text.trimmed();
    for (const char* format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm",
                               "dd/MM/yyyy hh:mm:ss", "dd/MM/yyyy hh:mm", "dd.MM.yyyy hh:mm:ss"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    // "2024-01-31T10:20:30", with milliseconds, a "Z" or an offset: the instant in local time.
    QDateTime iso = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (iso.isValid())
        return iso.timeSpec() == Qt::LocalTime ? iso : iso.toLocalTime();
    for (const char* format : {"yyyy-MM-dd", "dd/MM/yyyy", "dd.MM.yyyy"}) {
        const QDate d = QDate::fromString(t, QLatin1String(format));
        if (d.isValid())
            return d.startOfDay();
    }
    return QDateTime();
}

QVariant toStored(const TFieldDef& def, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QVariant();
    const TFieldStorage storage = storageOf(def.DataType);
    // Blank text means null for a number, date, time or boolean, where parsing it would throw.
    // Text and Bytes fields keep it, as an empty string is a value there.
    if (storage != TFieldStorage::Text && storage != TFieldStorage::Bytes && isText(value) &&
        value.toString().trimmed().isEmpty())
        return QVariant();

    switch (storage) {
    case TFieldStorage::Text: {
        QString s = value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                            : value.toString();
        // Text that is too long is cut without an error: with Size 5, "abcdefg" is stored as
        // "abcde". A Size of 0 sets no limit.
        if (hasWidth(def.DataType) && def.Size > 0 && s.size() > def.Size)
            s.truncate(def.Size);
        return s;
    }
    case TFieldStorage::Integer:
        return QVariant::fromValue<qlonglong>(toInteger(value));
    case TFieldStorage::Boolean:
        return toBoolean(value);
    case TFieldStorage::Float: {
        const double d = toFloat(value);
        const bool bcd = def.DataType == TFieldType::ftBCD || def.DataType == TFieldType::ftFMTBcd;
        // For the BCD types Size is the number of decimals: with 2, 10.256 is stored as 10.26. A
        // Size of 0 leaves the value unrounded.
        return bcd && def.Size > 0 ? roundTo(d, def.Size) : d;
    }
    case TFieldStorage::Currency:
        return roundTo(toFloat(value), 4);
    case TFieldStorage::Date: {
        if (value.typeId() == QMetaType::QDate)
            return value.toDate();
        // Only the date is kept; the time of day is dropped.
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().date();
        const QDate d = parseDate(value.toString());
        if (!d.isValid())
            notValid(value, "de data");
        return d;
    }
    case TFieldStorage::Time: {
        if (value.typeId() == QMetaType::QTime)
            return value.toTime();
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime().time();
        const QTime t = parseTime(value.toString());
        if (!t.isValid())
            notValid(value, "de hora");
        return t;
    }
    case TFieldStorage::DateTime: {
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime();
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().startOfDay();
        const QDateTime dt = parseDateTime(value.toString());
        if (!dt.isValid())
            notValid(value, "de data e hora");
        return dt;
    }
    case TFieldStorage::Bytes:
        // UTF-8 here matches toText, which decodes the bytes as UTF-8.
        return value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
    case TFieldStorage::Nested:
        return QVariant();
    }
    return QVariant();
}

// Expects a value already in the form toStored gives for the same field; an invalid one, its null,
// shows as empty text.
QString toText(const TFieldDef& def, const QVariant& stored) {
    if (!stored.isValid())
        return QString();
    switch (storageOf(def.DataType)) {
    case TFieldStorage::Text:
        return stored.toString();
    case TFieldStorage::Integer:
        return QString::number(stored.toLongLong());
    case TFieldStorage::Boolean:
        // toBoolean ignores case, so these words can be read back from the text.
        return stored.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TFieldStorage::Float:
    case TFieldStorage::Currency:
        // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 shows the digits of
        // 0.3, not 0.30000000000000004. The same locale is the first one parseFloat tries when
        // such text comes back.
        return numberLocale().toString(stored.toDouble(), 'g', 15);
    case TFieldStorage::Date:
        return stored.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case TFieldStorage::Time:
        return stored.toTime().toString(QStringLiteral("hh:mm:ss"));
    case TFieldStorage::DateTime: {
        // A date-time at midnight shows as its date alone, as the windows have always shown it.
        const QDateTime dt = stored.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd/MM/yyyy"))
                                        : dt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    }
    case TFieldStorage::Bytes:
        return QString::fromUtf8(stored.toByteArray());
    case TFieldStorage::Nested:
        return QString();
    }
    return QString();
}

} // namespace fieldvalue
