/*
 * Turns a history failure into a one-line message for the user and sorts SQLite errors into a few
 * kinds of problem. problemOf reads the error's primary code and, for open and I/O errors, the
 * system errno. notRecordedLine and damagedAtOpenLine build the text, naming the file with the
 * platform's separators. A damaged file's kept-aside text comes from keptAsideText or, when none
 * is given, from the file's own name with ".bad" added.
 */
#include "history/HistoryOutcome.h"

#include "history/SqliteError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sqlite3.h>

namespace {

QString shown(const QString& file)
{
    return QDir::toNativeSeparators(file);
}

QString badName(const QString& file)
{
    return QFileInfo(file).fileName() + QStringLiteral(".bad");
}

QString keptText(const QString& file, const QString& kept)
{
    // With an empty kept text, a file "/data/history.db" gives "kept as history.db.bad": only the
    // file name, without its folder.
    return kept.isEmpty() ? QStringLiteral("kept as ") + badName(file) : kept;
}

} // namespace

QString HistoryOutcome::notRecordedLine(HistoryProblem problem, const QString& file,
                                        const QString& message)
{
    QString reason;
    switch (problem) {
    case HistoryProblem::None:
        return QString();
    case HistoryProblem::DiskFull:
        reason = QStringLiteral("disk full");
        break;
    case HistoryProblem::ReadOnly:
        reason = QStringLiteral("read-only");
        break;
    case HistoryProblem::Locked:
        reason = QStringLiteral("database locked");
        break;
    case HistoryProblem::Damaged:
        // For a damaged file the message says where the file was kept, not what went wrong.
        reason = QStringLiteral("damaged file ") + keptText(file, message);
        break;
    case HistoryProblem::Newer:
    case HistoryProblem::NotRegularFile:
        // Not a passing failure: the history stays off until the program starts again.
        return QStringLiteral("History off: ") + message + QStringLiteral(", left as it is (") +
               shown(file) + QStringLiteral(")");
    case HistoryProblem::Other:
        reason = message;
        break;
    }
    // For example, DiskFull for "/var/h.db" gives "History not recorded: disk full (/var/h.db)" on
    // a system that uses "/".
    return QStringLiteral("History not recorded: ") + reason + QStringLiteral(" (") + shown(file) +
           QStringLiteral(")");
}

QString HistoryOutcome::damagedAtOpenLine(const QString& file, const QString& kept)
{
    return QStringLiteral("History file damaged: ") + keptText(file, kept) +
           QStringLiteral(", a new one started (") + shown(file) + QStringLiteral(")");
}

QString HistoryOutcome::keptAsideText(const QString& keptName, bool droppedOldest)
{
    return QStringLiteral("kept as ") + keptName +
           (droppedOldest ? QStringLiteral(" (oldest kept file dropped)") : QString());
}

HistoryProblem HistoryOutcome::problemOf(const SqliteError& error)
{
    const int sys = error.systemErrno();
    switch (error.primaryCode()) {
    case SQLITE_FULL:
        return HistoryProblem::DiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return HistoryProblem::Locked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return HistoryProblem::Damaged;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return HistoryProblem::ReadOnly;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        // A write beyond the file size limit fails with EFBIG, which SQLite reports as an
        // I/O error rather than SQLITE_FULL.
        if (sys == ENOSPC || sys == EFBIG || sys == EDQUOT)
            return HistoryProblem::DiskFull;
        // Permission and read-only file system errors from an open or an I/O call count as
        // read-only, the same as SQLITE_READONLY.
        if (sys == EACCES || sys == EPERM || sys == EROFS)
            return HistoryProblem::ReadOnly;
        return HistoryProblem::Other;
    default:
        // Any other code is Other, whose line carries the caller's message as the reason.
        return HistoryProblem::Other;
    }
}
