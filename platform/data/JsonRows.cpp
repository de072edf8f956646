/*
 * Turns a server's JSON reply into table rows and gets blob bytes back out of them. loadJsonRows
 * parses the text, opens the table, then appends and posts one row per object, passing each known
 * member to its field. An open table is emptied before parsing and again when a row fails, so
 * callers see the new rows in full or none of them.
 */
#include "JsonRows.h"

#include "Exception.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

QVariant toVariant(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null:
        return QVariant();
    case Json::value_t::boolean:
        return v.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue<qlonglong>(v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QVariant::fromValue<qlonglong>(static_cast<qlonglong>(v.get<std::uint64_t>()));
    case Json::value_t::number_float:
        return v.get<double>();
    case Json::value_t::string:
        return QString::fromStdString(v.get_ref<const std::string&>());
    // A nested array or object is handed on as its JSON text, so [1, 2] becomes "[1,2]".
    default:
        return QString::fromStdString(v.dump());
    }
}

// A null in the first row says nothing about the column's kind, so it falls to wide text:
// {"id":7,"obs":null} declares ftLargeint and ftWideMemo.
TFieldType kindOf(const Json& v) {
    switch (v.type()) {
    case Json::value_t::boolean:
        return TFieldType::ftBoolean;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return TFieldType::ftLargeint;
    case Json::value_t::number_float:
        return TFieldType::ftFloat;
    default:
        return TFieldType::ftWideMemo;
    }
}

bool isBlob(TFieldType type) {
    return type == TFieldType::ftBlob || type == TFieldType::ftGraphic || type == TFieldType::ftStream;
}

void declareFrom(TFDMemTable& table, const Json& row) {
    table.Close();
    // Close keeps the definitions, and Add refuses a name that is already there.
    table.FieldDefs().Clear();
    for (const auto& [name, value] : row.items())
        table.FieldDefs().Add(QString::fromStdString(name), kindOf(value));
    table.CreateDataSet();
}

} // namespace

void loadJsonRows(TFDMemTable& table, const QByteArray& json) {
    // Whatever happens below, the rows of an earlier read are gone: they must not pass for this one's.
    if (table.Active()) {
        table.Cancel();
        table.EmptyDataSet();
    }
    Json doc;
    try {
        doc = Json::parse(json.constBegin(), json.constEnd());
    } catch (const Json::parse_error&) {
        throw Exception(QStringLiteral("Resposta do servidor não é JSON válido."));
    }
    if (doc.is_object())
        doc = Json::array({doc});
    if (!doc.is_null() && !doc.is_array())
        throw Exception(QStringLiteral("Resposta do servidor não é uma lista de registros."));

    if (table.FieldCount() == 0 && doc.is_array() && !doc.empty() && doc.front().is_object())
        declareFrom(table, doc.front());
    // Also reached for null and [], so the table ends up open even without rows.
    if (!table.Active())
        table.Open();
    if (doc.is_null())
        return;

    try {
        for (const Json& row : doc) {
            if (!row.is_object())
                throw Exception(QStringLiteral("Resposta do servidor não é uma lista de registros."));
            table.Append();
            for (const auto& [name, value] : row.items()) {
                TField* f = table.FindField(QString::fromStdString(name));
                if (!f)
                    continue;
                try {
                    // A JSON null in a blob field takes the other branch and is stored as null,
                    // which still marks the field as assigned.
                    if (isBlob(f->DataType()) && value.is_string()) {
                        const std::string& wire = value.get_ref<const std::string&>();
                        const auto bytes = decodificarBlob(QByteArray(wire.data(), qsizetype(wire.size())));
                        if (!bytes)
                            throw EConvertError(QStringLiteral("conteúdo Base64 inválido."));
                        f->SetAsBytes(*bytes);
                    } else {
                        f->SetValue(toVariant(value));
                    }
                } catch (const EConvertError& e) {
                    // Rethrown as Exception with the field's name in front, the type callers are
                    // told to expect.
                    throw Exception(QStringLiteral("Campo %1: %2").arg(f->FieldName(), e.message()));
                }
            }
            table.Post();
        }
    } catch (...) {
        table.Cancel();
        table.EmptyDataSet();
        throw;
    }
    // The last Post left the last row current; a reply of three rows would otherwise start at
    // RecNo 3.
    table.First();
}

// A null field gives empty bytes, not nothing, so that nothing is left to mean text that failed to
// decode.
std::optional<QByteArray> bytesDoBlob(const TField& field) {
    if (field.IsNull())
        return QByteArray();
    if (isBlob(field.DataType()))
        return field.AsBytes();
    return decodificarBlob(field.AsString().toLatin1());
}
