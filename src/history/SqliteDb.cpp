/*
 * Wraps one SQLite connection and its prepared statements over the entry points that
 * sqliteLibrary() loaded, and turns every result other than OK into a thrown SqliteError that
 * carries the extended code, the errno and SQLite's message. SqliteDb owns the sqlite3 handle. A
 * SqliteStatement keeps a reference to its SqliteDb and reads that connection's error when it
 * fails, so the connection has to outlive each of its statements. Each call goes through
 * sqliteLibrary(), which throws first when the library cannot be loaded.
 */
#include "history/SqliteDb.h"
#include "history/SqliteLibrary.h"

#include <QFile>

SqliteDb::~SqliteDb()
{
    close();
}

void SqliteDb::open(const QString& path, int flags)
{
    // Closing first means a second open() releases the previous handle instead of leaking it.
    close();
    const int rc = sqliteLibrary().open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // open_v2 leaves the handle null only when it could not create a connection at all; then
        // the code's generic text from errstr is all there is, with errno 0.
        if (!m_db)
            throw SqliteError(rc, 0, QString::fromUtf8(sqliteLibrary().errstr(rc)));
        // The error is read before close(), because closing frees the handle that holds the
        // message; a handle returned by a failed open must still be closed.
        const SqliteError error(sqliteLibrary().extended_errcode(m_db), sqliteLibrary().system_errno(m_db),
                                QString::fromUtf8(sqliteLibrary().errmsg(m_db)));
        close();
        throw error;
    }
    // From here on, the codes returned by calls on this connection are extended ones
    // (SQLITE_IOERR_WRITE rather than SQLITE_IOERR).
    sqliteLibrary().extended_result_codes(m_db, 1);
}

void SqliteDb::close()
{
    if (m_db) {
        sqliteLibrary().close_v2(m_db);
        // Nulling the handle makes a repeated close(), or the destructor after an explicit close,
        // a no-op.
        m_db = nullptr;
    }
}

void SqliteDb::fail(int rc) const
{
    // With no connection there is no error state to read, so the text comes from the code alone.
    if (!m_db)
        throw SqliteError(rc, 0, QString::fromUtf8(sqliteLibrary().errstr(rc)));
    throw SqliteError(sqliteLibrary().extended_errcode(m_db), sqliteLibrary().system_errno(m_db),
                      QString::fromUtf8(sqliteLibrary().errmsg(m_db)));
}

void SqliteDb::exec(const char* sql)
{
    // No row callback is given: any rows the SQL produces are dropped.
    const int rc = sqliteLibrary().exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

QString SqliteDb::queryText(const char* sql)
{
    SqliteStatement statement(*this, sql);
    // No row gives an empty string, and queryInt gives 0, which cannot be told apart from a stored
    // empty or zero value.
    return statement.step() ? statement.text(0) : QString();
}

qint64 SqliteDb::queryInt(const char* sql)
{
    SqliteStatement statement(*this, sql);
    return statement.step() ? statement.int64(0) : 0;
}

bool SqliteDb::inTransaction() const
{
    // get_autocommit returns 0 while a BEGIN is open; a closed connection counts as not in a
    // transaction.
    return m_db && sqliteLibrary().get_autocommit(m_db) == 0;
}

void SqliteDb::rollbackQuietly()
{
    // The ROLLBACK result is ignored so that the error already on its way out is not replaced by a
    // new one.
    if (inTransaction())
        sqliteLibrary().exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

SqliteStatement::SqliteStatement(SqliteDb& db, const char* sql) : m_db(db)
{
    // Length -1 reads the SQL up to its terminating NUL; a failed prepare throws the connection's
    // error from the constructor.
    const int rc = sqliteLibrary().prepare_v3(db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt,
                                      nullptr);
    if (rc != SQLITE_OK)
        db.fail(rc);
}

SqliteStatement::~SqliteStatement()
{
    // sqlite3_finalize accepts a null statement as a no-op.
    sqliteLibrary().finalize(m_stmt);
}

void SqliteStatement::bind(int index, qint64 value)
{
    if (const int rc = sqliteLibrary().bind_int64(m_stmt, index, value); rc != SQLITE_OK)
        m_db.fail(rc);
}

void SqliteStatement::bind(int index, double value)
{
    if (const int rc = sqliteLibrary().bind_double(m_stmt, index, value); rc != SQLITE_OK)
        m_db.fail(rc);
}

void SqliteStatement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The explicit UTF-8 byte length lets embedded NULs through, and SQLITE_TRANSIENT makes SQLite
    // copy the bytes, so "utf8" may go out of scope when bind returns.
    if (const int rc = sqliteLibrary().bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                           SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        m_db.fail(rc);
}

void SqliteStatement::bind(int index, std::optional<double> value)
{
    // An empty optional binds SQL NULL instead of a zero.
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void SqliteStatement::bind(int index, std::optional<qint64> value)
{
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void SqliteStatement::bindNull(int index)
{
    if (const int rc = sqliteLibrary().bind_null(m_stmt, index); rc != SQLITE_OK)
        m_db.fail(rc);
}

bool SqliteStatement::step()
{
    const int rc = sqliteLibrary().step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Any code other than ROW or DONE is an error.
    if (rc == SQLITE_DONE)
        return false;
    // Taken before the reset, which may set the connection's error anew.
    const SqliteError error(sqliteLibrary().extended_errcode(m_db.handle()),
                            sqliteLibrary().system_errno(m_db.handle()),
                            QString::fromUtf8(sqliteLibrary().errmsg(m_db.handle())));
    // The reset leaves the statement ready to be stepped again after the caller catches the error.
    sqliteLibrary().reset(m_stmt);
    throw error;
}

void SqliteStatement::run()
{
    // The loop drains any rows; reset() then also clears the bindings, so the next run must bind
    // every value again.
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset()
{
    sqliteLibrary().reset(m_stmt);
    // reset alone keeps the bound values; clear_bindings sets each of them to NULL.
    sqliteLibrary().clear_bindings(m_stmt);
}

bool SqliteStatement::isNull(int column) const
{
    // The type is checked first, because reading a NULL as a number gives 0.
    return sqliteLibrary().column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const
{
    return sqliteLibrary().column_int64(m_stmt, column);
}

double SqliteStatement::real(int column) const
{
    return sqliteLibrary().column_double(m_stmt, column);
}

QString SqliteStatement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqliteLibrary().column_text(m_stmt, column));
    // column_bytes is taken after column_text, so it is the length of the UTF-8 text just
    // returned, embedded NULs included.
    return QString::fromUtf8(data, sqliteLibrary().column_bytes(m_stmt, column));
}

std::optional<double> SqliteStatement::optionalReal(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return real(column);
}

std::optional<qint64> SqliteStatement::optionalInt64(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}
