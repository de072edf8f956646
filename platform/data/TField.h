#pragma once

#include "TFieldDefs.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

#include <memory>

class TFDMemTable;

// One column of an in-memory table, seen through the table's current row. Reads convert the stored
// value to the asked form; writes convert to the field's kind and need the table in edit or insert
// state. A conversion that cannot be made throws EConvertError.
class TField {
public:
    TField(TFDMemTable& table, int index);

    const QString& FieldName() const;
    TFieldType DataType() const;
    int Size() const;
    int Index() const { return m_index; }
    const QString& Origin() const;
    void SetOrigin(const QString& origin);

    bool IsNull() const;
    // The current row's value of this field was fetched from the server or set since: an update
    // sends such fields only, so what nobody touched keeps its stored value.
    bool IsAssigned() const;
    void Clear();

    // The stored value: QString, qlonglong, bool, double, QDate, QTime, QDateTime or QByteArray,
    // and for currency the value in ten-thousandths (qlonglong). Invalid when null.
    const QVariant& Value() const;
    void SetValue(const QVariant& value);

    QString AsString() const;
    qint32 AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    double AsCurrency() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QDate AsDate() const;
    QTime AsTime() const;
    QByteArray AsBytes() const;

    void SetAsString(const QString& value);
    void SetAsInteger(qint64 value);
    void SetAsFloat(double value);
    void SetAsCurrency(double value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(const QDateTime& value);
    void SetAsDate(const QDate& value);
    void SetAsTime(const QTime& value);
    void SetAsBytes(const QByteArray& value);

    // The table behind a nested-table field (kind ftDataSet); null for other kinds or when unset.
    TFDMemTable* NestedDataSet() const { return m_nested.get(); }
    void SetNestedDataSet(std::shared_ptr<TFDMemTable> table) { m_nested = std::move(table); }

private:
    const TFieldDef& def() const;

    friend class TFDMemTable;

    TFDMemTable* m_table; // re-pointed when the table moves
    int m_index;
    std::shared_ptr<TFDMemTable> m_nested;
};
