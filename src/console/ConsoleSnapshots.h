#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class EventConsole;
class LogList;

/// Takes the log snapshots of the event console so that none of its lines is lost. A line
/// written after the last snapshot (a history or metrics failure at the end of a check, an
/// answer of the mobile relay, the dialling of a ping alarm) is carried over when the console
/// is emptied and written by the next snapshot, after its "Log Count: " line; what is left at
/// the end can be written as a snapshot of its own. A snapshot that cannot be written is said
/// once in red on the console, and again only after a snapshot was written. Lives on the
/// user-interface thread, like the console and the log.
class ConsoleSnapshots : public QObject
{
    Q_OBJECT

public:
    ConsoleSnapshots(EventConsole& console, LogList& log, QObject* parent = nullptr);

    /// Appends a snapshot to the log: the lines carried over, then every console line.
    void takeSnapshot();
    /// Carries the lines that no snapshot holds over to the next one, then empties the console.
    void clearConsole();
    /// The lines that no snapshot holds yet, blank ones left out: those carried over, then the
    /// console's lines written after the last snapshot.
    QStringList unloggedLines() const;
    /// Writes the lines that no snapshot holds as a snapshot of their own; nothing when there
    /// are none.
    void logUnloggedLines();

    /// The console line (without its time stamp) that says the log cannot be written.
    static QString logNotWrittenText(const QString& logFile);

Q_SIGNALS:
    /// A snapshot could not be written after the last one was (or after the start): "text" is
    /// the red console line's message, without its time stamp.
    void logNotWritten(const QString& text);

private:
    QStringList consoleLinesAfterSnapshot() const;
    void noteWrite();

    EventConsole& m_console;
    LogList& m_log;
    QStringList m_carried;       ///< lines of an emptied console that no snapshot holds
    qsizetype m_loggedLines = 0; ///< the console's lines that the last snapshot holds
    bool m_failureSaid = false;  ///< the log's failure is on the console
};
