#pragma once

#include "base/Error.h"

#include <QString>

/// A failed SQLite call: its extended result code, the system error behind it (errno, 0 when
/// none) and SQLite's message.
class SqliteError : public Error
{
public:
    SqliteError(int extendedCode, int systemErrno, const QString& message);

    /// The extended result code (SQLITE_IOERR_WRITE, ...).
    int extendedCode() const { return m_extendedCode; }
    /// The primary result code (SQLITE_FULL, SQLITE_BUSY, ...).
    int primaryCode() const { return m_extendedCode & 0xff; }
    /// errno of the failed system call, 0 when there was none.
    int systemErrno() const { return m_systemErrno; }

private:
    int m_extendedCode;
    int m_systemErrno;
};
