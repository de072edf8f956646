#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

struct sqlite3;

// A refusal the stand-in answers with an error status and this text.
struct DbError {
    int status;
    QString message;
};

// The stand-in's two databases on SQLite: the main one and the archive "TRAMOS" attached beside
// it. Text columns compare without regard to case, accents or trailing blanks, as the firm's
// server collation does; LIKE follows the same rule. All calls are serialised.
class Database {
public:
    // Empty paths keep the database in memory.
    Database(const QString& mainPath, const QString& archivePath);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs a script of statements (schema, seed). Throws DbError.
    void execScript(const QString& sql, bool archive = false);

    // One read-only SELECT in the client's dialect, as a JSON array of row objects.
    QByteArray select(const QString& clientSql, bool archivePath);
    // The next value of a sequence, atomically.
    qint64 nextValue(const QString& sequence, bool archivePath);
    // Writes rows given as a JSON array of objects; returns the number of rows written.
    int insert(const QString& table, const nlohmann::ordered_json& rows, bool archivePath);
    int update(const QString& table, const QStringList& keyColumns, const QStringList& keyValues,
               const nlohmann::ordered_json& rows, bool archivePath);
    int remove(const QString& table, const QString& keyColumn, const QString& keyValue, bool archivePath);

    // Ends the statement running now, and every later one: the server is stopping. Safe from any
    // thread.
    void interrupt();

    // How long one client query may run before it is ended with an error.
    static constexpr std::chrono::seconds queryTimeLimit{60};

private:
    using Clock = std::chrono::steady_clock;
    // Sets the time limit of the client query that runs while it lives.
    struct DeadlineScope {
        explicit DeadlineScope(std::atomic<Clock::rep>& d)
            : deadline(d) {
            deadline = (Clock::now() + queryTimeLimit).time_since_epoch().count();
        }
        ~DeadlineScope() { deadline = Clock::time_point::max().time_since_epoch().count(); }
        std::atomic<Clock::rep>& deadline;
    };

    struct Column {
        QString name;
        QString type; // declared type, upper case
    };
    struct Table {
        QString qualified; // "NAME" or "TRAMOS.NAME"
        QList<Column> columns;
        const Column* find(const QString& name) const;
    };

    std::vector<std::pair<const Column*, const nlohmann::ordered_json*>>
    columnsOf(const Table& t, const nlohmann::ordered_json& row) const;
    const Column& column(const Table& t, const QString& name) const;
    void loadCatalogue();
    const Table& table(const QString& name, bool archivePath) const;

    sqlite3* m_db = nullptr;
    std::atomic<bool> m_stopping{false};
    std::atomic<Clock::rep> m_deadline{Clock::time_point::max().time_since_epoch().count()};
    std::recursive_mutex m_mutex;
    QHash<QString, Table> m_main;    // by upper-case name
    QHash<QString, Table> m_archive; // by upper-case name
    // Column name (upper case) -> holds text, over both databases; follows the catalogue.
    QHash<QString, bool> m_textColumns;
};
