#pragma once

#include "TFieldDefs.h"

#include <QString>
#include <QVariant>

// Conversions between what callers hand a field and what a row stores for the field's kind.
namespace fieldvalue {

// The value as the field stores it: null stays null, an empty text becomes null for every kind but
// text, text longer than the declared width is cut to it. Throws EConvertError when it cannot convert.
QVariant toStored(const TFieldDef& def, const QVariant& value);

// The stored value as text the way the field shows it: dates day first, decimals with the locale's
// separator, Booleans as True/False. Null gives empty text.
QString toText(const TFieldDef& def, const QVariant& stored);

// Text that names a date, a time or both, in the forms the server and the windows use.
QDate parseDate(const QString& text);
QTime parseTime(const QString& text);
QDateTime parseDateTime(const QString& text);

} // namespace fieldvalue
