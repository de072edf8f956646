/*
 * Keeps rows in a vector and edits them through one buffer. Append, Insert and Edit fill m_buffer
 * and set the state, TField reads and writes that buffer while the state lasts, and Post moves it
 * into m_rows or Cancel drops it. Moves and searches call checkBrowse first, which posts a pending
 * edit. m_current is an index into m_rows, while a row's id stays with it and serves as its
 * bookmark.
 */
#include "TFDMemTable.h"

#include "Exception.h"
#include "FieldValue.h"

TFDMemTable::TFDMemTable(TFDMemTable&& outra) noexcept {
    *this = std::move(outra);
}

TFDMemTable& TFDMemTable::operator=(TFDMemTable&& outra) noexcept {
    if (this == &outra)
        return *this;
    m_defs = std::move(outra.m_defs);
    m_fields = std::move(outra.m_fields);
    m_rows = std::move(outra.m_rows);
    m_current = outra.m_current;
    m_buffer = std::move(outra.m_buffer);
    m_insertAt = outra.m_insertAt;
    m_state = outra.m_state;
    m_eof = outra.m_eof;
    m_bof = outra.m_bof;
    // The count goes along so that new rows cannot repeat the id of a moved row.
    m_nextId = outra.m_nextId;
    // The TField objects keep their addresses, but they still point at the old table until this
    // runs.
    reapontarCampos();
    // The moved-from table is left closed and empty, as a new one.
    outra.m_defs = TFieldDefs();
    outra.m_fields.clear();
    outra.m_rows.clear();
    // The index was copied, not taken: left set, it would point into the emptied m_rows.
    outra.m_current.reset();
    outra.m_buffer = Row();
    outra.m_insertAt = 0;
    outra.m_state = TDataSetState::dsInactive;
    outra.m_eof = true;
    outra.m_bof = true;
    outra.m_nextId = 1;
    return *this;
}

void TFDMemTable::reapontarCampos() {
    for (const auto& campo : m_fields)
        campo->m_table = this;
}

// Destroys the old TField objects, so pointers to them from before this call must not be used.
void TFDMemTable::CreateDataSet() {
    m_fields.clear();
    for (int i = 0; i < m_defs.Count(); ++i)
        m_fields.push_back(std::make_unique<TField>(*this, i));
    m_rows.clear();
    m_state = TDataSetState::dsBrowse;
    setCurrent(std::nullopt);
}

void TFDMemTable::Open() {
    if (Active())
        return;
    // With the counts equal the existing fields are kept, so TField pointers outlast a Close and
    // Open.
    if (static_cast<int>(m_fields.size()) != m_defs.Count()) {
        CreateDataSet();
        return;
    }
    m_rows.clear();
    m_state = TDataSetState::dsBrowse;
    setCurrent(std::nullopt);
}

void TFDMemTable::Close() {
    m_rows.clear();
    m_state = TDataSetState::dsInactive;
    setCurrent(std::nullopt);
}

TField* TFDMemTable::FindField(const QString& name) const {
    const int i = m_defs.IndexOf(name);
    // A definition added after the fields were built has an index but no field yet, so it gives
    // null.
    return i >= 0 && i < FieldCount() ? Fields(i) : nullptr;
}

TField* TFDMemTable::FieldByName(const QString& name) const {
    TField* f = FindField(name);
    if (!f)
        throw Exception(QStringLiteral("Campo '%1' não encontrado.").arg(name));
    return f;
}

int TFDMemTable::RecNo() const {
    return m_current ? static_cast<int>(*m_current) + 1 : 0;
}

void TFDMemTable::SetRecNo(int recNo) {
    checkBrowse();
    if (recNo >= 1 && recNo <= RecordCount())
        setCurrent(static_cast<size_t>(recNo - 1));
}

// Landing on the last row does not set Eof; only having no row does. Last sets it itself.
void TFDMemTable::setCurrent(std::optional<size_t> index) {
    m_current = index;
    m_bof = !index || *index == 0;
    m_eof = !index;
}

void TFDMemTable::First() {
    checkBrowse();
    setCurrent(m_rows.empty() ? std::nullopt : std::optional<size_t>(0));
}

void TFDMemTable::Last() {
    checkBrowse();
    setCurrent(m_rows.empty() ? std::nullopt : std::optional<size_t>(m_rows.size() - 1));
    m_eof = true;
    // setCurrent sets Bof for a single row; clearing it lets a loop that goes back with Prior
    // until Bof visit that row.
    m_bof = m_rows.empty();
}

void TFDMemTable::Next() {
    checkBrowse();
    if (m_current && *m_current + 1 < m_rows.size()) {
        ++*m_current;
        m_bof = false;
        m_eof = false;
    } else {
        // The position stays on the last row: from the first of three, the third Next only sets
        // Eof.
        m_eof = true;
    }
}

void TFDMemTable::Prior() {
    checkBrowse();
    if (m_current && *m_current > 0) {
        --*m_current;
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

// Both vectors get one slot per field, as TField indexes them unchecked. A cancelled insert still
// uses up its id.
TFDMemTable::Row TFDMemTable::newRow() {
    Row row;
    row.id = m_nextId++;
    row.values.resize(m_fields.size());
    row.assigned.assign(m_fields.size(), false);
    return row;
}

void TFDMemTable::checkActive() const {
    if (!Active())
        throw Exception(QStringLiteral("Operação não permitida com a tabela fechada."));
}

void TFDMemTable::checkBrowse() {
    checkActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        Post();
}

void TFDMemTable::Append() {
    checkBrowse();
    m_buffer = newRow();
    // Read after checkBrowse, whose Post may add a row: with 4 rows and an insert pending, this is
    // 5.
    m_insertAt = m_rows.size();
    m_state = TDataSetState::dsInsert;
}

void TFDMemTable::Insert() {
    checkBrowse();
    m_buffer = newRow();
    m_insertAt = m_current.value_or(0);
    m_state = TDataSetState::dsInsert;
}

void TFDMemTable::Edit() {
    checkActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return;
    if (!m_current) {
        // Editing an empty table starts a new row, as callers filling a fresh layout expect.
        Append();
        return;
    }
    // A copy, so Cancel leaves the stored row as it was; the id and assigned flags go along, which
    // keeps bookmarks good after Post.
    m_buffer = m_rows[*m_current];
    m_state = TDataSetState::dsEdit;
}

void TFDMemTable::Post() {
    checkActive();
    if (m_state == TDataSetState::dsInsert) {
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(m_insertAt), std::move(m_buffer));
        m_state = TDataSetState::dsBrowse;
        // Append and Insert leave m_current alone; the new row becomes current only here.
        m_current = m_insertAt;
        m_bof = m_eof = false;
    } else if (m_state == TDataSetState::dsEdit) {
        m_rows[*m_current] = std::move(m_buffer);
        m_state = TDataSetState::dsBrowse;
    }
    m_buffer = Row();
}

void TFDMemTable::Cancel() {
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        m_state = TDataSetState::dsBrowse;
    m_buffer = Row();
}

void TFDMemTable::Delete() {
    checkActive();
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    // Unposted changes to the row are dropped, not posted, before it goes.
    Cancel();
    if (!m_current)
        throw Exception(QStringLiteral("Não há registro para excluir."));
    const size_t at = *m_current;
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(at));
    if (m_rows.empty()) {
        setCurrent(std::nullopt);
    } else if (at < m_rows.size()) {
        // The next row has moved into this place: deleting B from A, B, C leaves C current at
        // index 1.
        m_current = at;
        m_bof = at == 0;
        m_eof = false;
    } else {
        // The last row went: a "while not Eof" loop that deletes as it goes must end here.
        m_current = m_rows.size() - 1;
        m_bof = false;
        m_eof = true;
    }
}

void TFDMemTable::EmptyDataSet() {
    checkActive();
    Cancel();
    m_rows.clear();
    setCurrent(std::nullopt);
}

// During an edit or insert, fields read the unposted values, even when the table has no rows yet.
const TFDMemTable::Row* TFDMemTable::currentRow() const {
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return &m_buffer;
    return m_current ? &m_rows[*m_current] : nullptr;
}

TFDMemTable::Row* TFDMemTable::editableRow() {
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        throw Exception(QStringLiteral("A tabela não está em modo de edição ou inserção."));
    return &m_buffer;
}

// Scans from the first row, wherever the current one is. When nothing matches no move is made,
// though a pending edit has been posted.
bool TFDMemTable::Locate(const QString& fieldNames, const QVariant& values, TLocateOptions options) {
    checkBrowse();
    const QStringList names = fieldNames.split(u';', Qt::SkipEmptyParts);
    const QVariantList wanted = names.size() == 1 ? QVariantList{values} : values.toList();
    if (names.isEmpty() || wanted.size() != names.size())
        throw Exception(QStringLiteral("Campos e valores da busca não correspondem."));

    struct Key {
        int field;
        QVariant value;
        bool text;
    };
    std::vector<Key> keys;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const TField* f = FieldByName(names[i].trimmed());
        const TFieldDef& def = m_defs[f->Index()];
        // The same conversion as in SetValue, so both sides are compared in stored form.
        keys.push_back({f->Index(), fieldvalue::toStored(def, wanted[i]),
                        storageOf(def.DataType) == TFieldStorage::Text});
    }
    const Qt::CaseSensitivity cs = options.CaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        bool all = true;
        for (const Key& k : keys) {
            const QVariant& v = m_rows[r].values[static_cast<size_t>(k.field)];
            // Null matches only null, even with PartialKey.
            if (!k.value.isValid() || !v.isValid()) {
                all = !k.value.isValid() && !v.isValid();
            } else if (k.text) {
                const QString have = v.toString();
                const QString want = k.value.toString();
                // PartialKey and CaseInsensitive act on text kinds alone: "Sil" finds "Silva" with
                // the first, "silva" finds it with the second.
                all = options.PartialKey ? have.startsWith(want, cs) : have.compare(want, cs) == 0;
            } else {
                all = v == k.value;
            }
            if (!all)
                break;
        }
        if (all) {
            setCurrent(r);
            return true;
        }
    }
    return false;
}

TBookmark TFDMemTable::GetBookmark() const {
    return m_current ? m_rows[*m_current].id : 0;
}

std::optional<size_t> TFDMemTable::indexOf(TBookmark bookmark) const {
    if (bookmark == 0)
        return std::nullopt;
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == bookmark)
            return i;
    return std::nullopt;
}

bool TFDMemTable::BookmarkValid(TBookmark bookmark) const {
    return indexOf(bookmark).has_value();
}

void TFDMemTable::GotoBookmark(TBookmark bookmark) {
    checkBrowse();
    // Looked up after the post above, since an inserted row shifts the indexes behind it.
    const auto at = indexOf(bookmark);
    if (!at)
        throw Exception(QStringLiteral("Registro não encontrado."));
    setCurrent(*at);
}
