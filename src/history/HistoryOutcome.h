#pragma once

#include <QString>

class SqliteError;

/// Why the history could not be written.
enum class HistoryProblem
{
    None,           ///< written (or, after open, ready)
    DiskFull,       ///< no room on the disk, or a file size limit
    ReadOnly,       ///< the folder or the file cannot be written
    Locked,         ///< another connection held the write lock past the short busy wait
    Damaged,        ///< the file was not a usable history (kept aside as history.sqlite.bad, ...)
    Newer,          ///< a newer program's history: left as it is, and nothing is recorded
    NotRegularFile, ///< a named pipe, device or folder: left as it is, nothing is recorded
    Other,          ///< any other SQLite failure; the line carries SQLite's message
};

/// The result of HistoryStore::open() or record(): what went wrong, the console line that
/// says so, and whether the line is due now. A front end writes "consoleLine" in red when
/// "reportNow" is set: once per failure episode (the first failure after a success).
struct HistoryOutcome
{
    HistoryProblem problem = HistoryProblem::None;
    /// The console text without time stamp, e.g.
    /// "History not recorded: disk full (/home/me/.local/share/ZUNBRIK/Tocsinel/history.sqlite)".
    QString consoleLine;
    /// The line is new in this episode: write it now.
    bool reportNow = false;

    bool ok() const { return problem == HistoryProblem::None; }

    /// The line for a failed record of "file" ("message": SQLite's text for Other, why the
    /// history is off for Newer and NotRegularFile, keptAsideText() for Damaged).
    static QString notRecordedLine(HistoryProblem problem, const QString& file,
                                   const QString& message = QString());
    /// The line for a damaged file found at open, kept aside while a new one was started
    /// ("kept": keptAsideText()).
    static QString damagedAtOpenLine(const QString& file, const QString& kept);
    /// "kept as history.sqlite.bad.1", with " (oldest kept file dropped)" when the oldest
    /// damaged file kept before made way.
    static QString keptAsideText(const QString& keptName, bool droppedOldest);
    /// Sorts a SQLite failure into the problems above.
    static HistoryProblem problemOf(const SqliteError& error);
};
