#pragma once

#include "history/SqliteError.h"

#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

/// One SQLite connection, closed by the destructor. Every failure throws SqliteError.
class SqliteDb
{
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    /// Opens "path" with sqlite3_open_v2 "flags" and extended result codes.
    void open(const QString& path, int flags);
    /// Closes the connection (finalize its statements first); no-op when closed.
    void close();
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

    /// Runs fixed SQL text (never text built from values).
    void exec(const char* sql);
    /// Runs a fixed statement that gives one row of one column; its first value as text.
    QString queryText(const char* sql);
    /// The same, as a whole number.
    qint64 queryInt(const char* sql);
    /// Whether a transaction is open on this connection.
    bool inTransaction() const;
    /// Rolls back an open transaction, ignoring failures (used on the way out of an error).
    void rollbackQuietly();

    /// Throws the connection's current error for result code "rc".
    [[noreturn]] void fail(int rc) const;

private:
    sqlite3* m_db = nullptr;
};

/// One prepared statement; values are bound by position (1-based), columns read 0-based.
class SqliteStatement
{
public:
    SqliteStatement(SqliteDb& db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int index, qint64 value);
    void bind(int index, double value);
    void bind(int index, const QString& text);
    void bind(int index, std::optional<double> value);
    void bind(int index, std::optional<qint64> value);
    void bindNull(int index);

    /// Steps once: true when a row is ready, false when done.
    bool step();
    /// Steps to the end (for statements that give no rows) and resets.
    void run();
    /// Makes the statement ready to run again and clears its values.
    void reset();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::optional<qint64> optionalInt64(int column) const;

private:
    SqliteDb& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};
