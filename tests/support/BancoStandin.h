#pragma once

// The application-server stand-in's database file, read (and changed behind the windows' backs) as the
// server keeps it. Header-only: the test programs that use it link SQLite themselves.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <cstring>

class Banco {
public:
    explicit Banco(const QString& caminho) {
        EXPECT_EQ(sqlite3_open(caminho.toUtf8().constData(), &m_db), SQLITE_OK);
        sqlite3_busy_timeout(m_db, 5000);
        // The server's collation compares without case; the checks here need only equality of bytes.
        sqlite3_create_collation(m_db, "PTBR", SQLITE_UTF8, nullptr,
                                 [](void*, int n1, const void* a, int n2, const void* b) {
                                     const int c = std::memcmp(a, b, static_cast<size_t>(std::min(n1, n2)));
                                     return c != 0 ? c : n1 - n2;
                                 });
    }
    ~Banco() { sqlite3_close(m_db); }
    Banco(const Banco&) = delete;
    Banco& operator=(const Banco&) = delete;

    // The rows of `sql`, each column by name (text, integer or bytes).
    QList<QVariantMap> linhas(const QString& sql) const {
        QList<QVariantMap> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK)
            << sqlite3_errmsg(m_db);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            QVariantMap linha;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const QString nome = QString::fromUtf8(sqlite3_column_name(st, c));
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    linha[nome] = static_cast<qlonglong>(sqlite3_column_int64(st, c));
                    break;
                case SQLITE_BLOB:
                    linha[nome] = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)),
                                             sqlite3_column_bytes(st, c));
                    break;
                case SQLITE_NULL:
                    linha[nome] = QVariant();
                    break;
                default:
                    linha[nome] =
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
                }
            }
            out << linha;
        }
        sqlite3_finalize(st);
        return out;
    }
    QVariantMap linha(const QString& sql) const { return linhas(sql).value(0); }
    // The first column of the first row of a counting query.
    qlonglong contar(const QString& sql) const { return linhas(sql).value(0).first().toLongLong(); }
    // How many rows `tabela` holds.
    qlonglong contarTabela(const QString& tabela) const {
        return contar(QStringLiteral("SELECT COUNT(*) AS N FROM ") + tabela);
    }
    void executar(const QString& sql) {
        EXPECT_EQ(sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(m_db);
    }

private:
    sqlite3* m_db = nullptr;
};
