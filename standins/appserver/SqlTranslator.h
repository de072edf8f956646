#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Turns the SQL Server text the client sends into SQLite text the stand-in can run. The
// translation is small and explicit: what the client's statements use, nothing more.
//  - `dbo.X`, `TARVELIN.dbo.X` name main tables; `TRAMOS.dbo.X` the attached archive database
//    (and `dbo.X` too when the statement comes through the archive path); `[X]` is `"X"`.
//  - `SELECT TOP n ...` becomes `... LIMIT n`.
//  - `+` between text operands becomes `||`.
//  - Day-first date literals ('dd.mm.yyyy hh:mm:ss', and 'yyyy-dd-mm hh:mm:ss' as a Brazilian
//    login reads it) become 'yyyy-mm-dd hh:mm:ss', the form the tables hold.
//  - N'...' is '...'; the first argument of DATEADD/DATEDIFF/DATEPART and the type of CONVERT
//    become text, for the functions of the same names the stand-in registers.
class SqlTranslator {
public:
    // Column name (upper case) -> true when the column holds text; used to tell concatenation
    // from addition.
    explicit SqlTranslator(QHash<QString, bool> textColumns = {})
        : m_textColumns(std::move(textColumns)) {}

    QString translate(const QString& sql, bool archivePath) const;

    // The sequence named by "SELECT NEXT VALUE FOR <name> AS ID", if the text is that statement.
    static std::optional<QString> nextValueFor(const QString& sql);

    // A literal's text in the tables' form when it is a day-first date, else nothing.
    static std::optional<QString> dayFirstDate(const QString& literal);

private:
    QHash<QString, bool> m_textColumns;
};
