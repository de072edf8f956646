/*
 * Gives typed access to one column without holding its value: the definition and the value are
 * both found through the table by m_index. Reads go through Value to the row the table calls
 * current, which is the edit buffer while one is open; number and Boolean reads convert only when
 * the stored type differs. The SetAs methods and Clear all end in SetValue, the one place here
 * that writes a value.
 */
#include "TField.h"

#include "FieldValue.h"
#include "TFDMemTable.h"

namespace {

// Borrows toStored for reads by way of a throwaway definition that sets only the kind.
QVariant convertTo(TFieldType type, const QVariant& value) {
    TFieldDef as;
    as.DataType = type;
    return fieldvalue::toStored(as, value);
}

} // namespace

TField::TField(TFDMemTable& table, int index)
    : m_table(&table)
    , m_index(index) {}

const TFieldDef& TField::def() const {
    return m_table->m_defs[m_index];
}

const QString& TField::FieldName() const {
    return def().Name;
}

TFieldType TField::DataType() const {
    return def().DataType;
}

int TField::Size() const {
    return def().Size;
}

const QString& TField::Origin() const {
    return def().Origin;
}

void TField::SetOrigin(const QString& origin) {
    m_table->m_defs[m_index].Origin = origin;
}

// Returns a reference into the row, or to the static null when there is no row, so take a copy
// before changing the table.
const QVariant& TField::Value() const {
    static const QVariant null;
    const auto* row = m_table->currentRow();
    return row ? row->values[static_cast<size_t>(m_index)] : null;
}

bool TField::IsNull() const {
    return !Value().isValid();
}

bool TField::IsAssigned() const {
    const auto* row = m_table->currentRow();
    return row && row->assigned[static_cast<size_t>(m_index)];
}

void TField::SetValue(const QVariant& value) {
    QVariant stored = fieldvalue::toStored(def(), value); // converts before the row is touched
    auto* row = m_table->editableRow();
    row->values[static_cast<size_t>(m_index)] = std::move(stored);
    // Set for a null too, so a cleared field counts as assigned while an untouched one does not.
    row->assigned[static_cast<size_t>(m_index)] = true;
}

void TField::Clear() {
    SetValue(QVariant());
}

QString TField::AsString() const {
    return fieldvalue::toText(def(), Value());
}

qint32 TField::AsInteger() const {
    return static_cast<qint32>(AsLargeInt());
}

// Reads in the field's own storage take the value as it is; other reads convert it.
qint64 TField::AsLargeInt() const {
    const QVariant& v = Value();
    // Null reads as 0, the same as a stored zero; IsNull tells them apart.
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    return convertTo(TFieldType::ftLargeint, v).toLongLong();
}

double TField::AsFloat() const {
    const QVariant& v = Value();
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::Double)
        return v.toDouble();
    return convertTo(TFieldType::ftFloat, v).toDouble();
}

double TField::AsCurrency() const {
    return AsFloat();
}

bool TField::AsBoolean() const {
    const QVariant& v = Value();
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return convertTo(TFieldType::ftBoolean, v).toBool();
}

QDateTime TField::AsDateTime() const {
    const QVariant& v = Value();
    if (!v.isValid())
        return QDateTime();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QTime)
        return QDateTime(QDate(1899, 12, 30), v.toTime()); // a bare time sits on day zero
    return convertTo(TFieldType::ftDateTime, v).toDateTime();
}

QDate TField::AsDate() const {
    const QVariant& v = Value();
    // Other kinds go through AsDateTime, so a bare time gives 30 December 1899 and a null gives an
    // invalid date.
    return v.typeId() == QMetaType::QDate ? v.toDate() : AsDateTime().date();
}

QTime TField::AsTime() const {
    const QVariant& v = Value();
    return v.typeId() == QMetaType::QTime ? v.toTime() : AsDateTime().time();
}

QByteArray TField::AsBytes() const {
    const QVariant& v = Value();
    // Text is given as UTF-8, so "ã" comes out as two bytes.
    return v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
}

void TField::SetAsString(const QString& value) {
    SetValue(value);
}

void TField::SetAsInteger(qint64 value) {
    // qlonglong is the type AsLargeInt tests for.
    SetValue(QVariant::fromValue<qlonglong>(value));
}

void TField::SetAsFloat(double value) {
    SetValue(value);
}

void TField::SetAsCurrency(double value) {
    SetValue(value);
}

void TField::SetAsBoolean(bool value) {
    SetValue(value);
}

void TField::SetAsDateTime(const QDateTime& value) {
    // A QVariant around an invalid QDateTime is itself valid, so an invalid one is turned into a
    // real null here.
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

void TField::SetAsDate(const QDate& value) {
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

void TField::SetAsTime(const QTime& value) {
    SetValue(value.isValid() ? QVariant(value) : QVariant());
}

void TField::SetAsBytes(const QByteArray& value) {
    SetValue(value);
}
