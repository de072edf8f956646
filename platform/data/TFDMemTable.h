#pragma once

#include "TField.h"
#include "TFieldDefs.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

struct TLocateOptions {
    bool CaseInsensitive = false;
    bool PartialKey = false;
};

// A position in the table that survives other rows being added or deleted.
using TBookmark = std::uint64_t;

// The in-memory table in which rows travel between the windows and the application server: declared
// typed fields, a current row, and the edit cycle Append/Edit -> set fields -> Post or Cancel.
// Moving to another row posts a pending edit first. Not thread-safe: one thread uses a table at a time.
class TFDMemTable {
public:
    TFDMemTable() = default;
    TFDMemTable(const TFDMemTable&) = delete;
    TFDMemTable& operator=(const TFDMemTable&) = delete;
    // Rows, fields, position and edit state go with the table; its fields then read the new table.
    TFDMemTable(TFDMemTable&& outra) noexcept;
    TFDMemTable& operator=(TFDMemTable&& outra) noexcept;
    ~TFDMemTable() = default;

    TFieldDefs& FieldDefs() { return m_defs; }
    const TFieldDefs& FieldDefs() const { return m_defs; }
    // Builds the fields from FieldDefs and opens the table empty.
    void CreateDataSet();
    // Opens a table whose fields are declared (CreateDataSet when not yet built).
    void Open();
    // Closes the table and drops its rows; the field declarations stay.
    void Close();
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    TDataSetState State() const { return m_state; }

    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    TField* Fields(int index) const { return m_fields.at(static_cast<size_t>(index)).get(); }
    // Throws Exception when the table has no field of that name (compared without regard to case).
    TField* FieldByName(const QString& name) const;
    TField* FindField(const QString& name) const;

    int RecordCount() const { return static_cast<int>(m_rows.size()); }
    bool IsEmpty() const { return m_rows.empty() && m_state != TDataSetState::dsInsert; }
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    // 1-based position of the current row; 0 when there is none.
    int RecNo() const;
    void SetRecNo(int recNo);

    void First();
    void Next();
    void Prior();
    void Last();

    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void EmptyDataSet();

    // Moves to the first row whose fields (names separated by ";") hold the values; true when found.
    // A single name takes a single value, several take a QVariantList.
    bool Locate(const QString& fieldNames, const QVariant& values, TLocateOptions options = {});

    TBookmark GetBookmark() const;
    bool BookmarkValid(TBookmark bookmark) const;
    void GotoBookmark(TBookmark bookmark);

private:
    friend class TField;

    struct Row {
        TBookmark id = 0;
        std::vector<QVariant> values;
        std::vector<bool> assigned;
    };

    Row newRow();
    const Row* currentRow() const;
    Row* editableRow(); // the row being edited or inserted; throws when neither
    void checkActive() const;
    void checkBrowse(); // posts a pending edit before a move
    void setCurrent(std::optional<size_t> index);
    std::optional<size_t> indexOf(TBookmark bookmark) const;
    void reapontarCampos();

    TFieldDefs m_defs;
    std::vector<std::unique_ptr<TField>> m_fields;
    std::vector<Row> m_rows;
    std::optional<size_t> m_current;
    Row m_buffer;          // the row being edited or inserted
    size_t m_insertAt = 0; // where an inserted row goes
    TDataSetState m_state = TDataSetState::dsInactive;
    bool m_eof = true;
    bool m_bof = true;
    TBookmark m_nextId = 1;
};
