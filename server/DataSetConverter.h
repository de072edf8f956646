#pragma once

#include "Exception.h"
#include "TFDMemTable.h"

#include <QByteArray>

#include <optional>

class EDataSetConverterException : public Exception {
public:
    using Exception::Exception;
};

// Which fields of a row go into the JSON object.
enum class TJSONFields {
    All,      // every field: the body of an insert
    Assigned, // only the fields fetched from the server or set since: the body of an update, so a
              // column nobody read or changed keeps its stored value
};

// Writes the rows of an in-memory table as the JSON array the application server reads on every
// write: one object per row, one member per field in field order, each kind in its fixed form.
class TDataSetConverter {
public:
    explicit TDataSetConverter(TFDMemTable* dataSet, TJSONFields fields = TJSONFields::All);

    // The array of all rows, from the first to the last, as UTF-8 JSON text; nothing when the table
    // has no current row. The table is left on the row it was on. Throws EDataSetConverterException.
    std::optional<QByteArray> ToJSONArray() const;
    // The object of the table's current row.
    QByteArray RecordToJSONObject() const;

private:
    void checkDataSet() const;
    bool writesMember(const TField& field) const;
    void appendRecord(QByteArray& out) const;
    void appendValue(QByteArray& out, const TField& field) const;

    TFDMemTable* fDataSet;
    TJSONFields m_fields;
};

// The body of a write: the JSON array of every row of `table`, or nothing when it is empty.
std::optional<QByteArray> DataSetToJSON(TFDMemTable& table, TJSONFields fields = TJSONFields::All);
