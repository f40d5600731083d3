/*
 * Keeps the extended result code and errno beside the message held by Error.
 */
#include "history/SqliteError.h"

SqliteError::SqliteError(int extendedCode, int systemErrno, const QString& message)
    : Error(message), m_extendedCode(extendedCode), m_systemErrno(systemErrno)
{
}
