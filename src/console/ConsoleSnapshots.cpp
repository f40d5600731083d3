#include "console/ConsoleSnapshots.h"

#include "base/TextValues.h"
#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "console/LogList.h"

#include <QDir>

ConsoleSnapshots::ConsoleSnapshots(EventConsole& console, LogList& log, QObject* parent)
    : QObject(parent), m_console(console), m_log(log)
{
    // Emptied by anyone: its lines are gone, and the next ones are all new.
    connect(&console, &EventConsole::cleared, this, [this] { m_loggedLines = 0; });
}

QString ConsoleSnapshots::logNotWrittenText(const QString& logFile)
{
    return QStringLiteral("> Cannot write the log %1: its lines are kept and written as soon as "
                          "it can be written.")
        .arg(QDir::toNativeSeparators(logFile));
}

void ConsoleSnapshots::takeSnapshot()
{
    const QStringList lines = m_console.plainLines();
    m_log.logSnapshot(m_carried + lines);
    m_carried.clear();
    m_loggedLines = lines.size();
    noteWrite();
}

void ConsoleSnapshots::clearConsole()
{
    m_carried += consoleLinesAfterSnapshot();
    m_console.clearConsole();
}

QStringList ConsoleSnapshots::unloggedLines() const
{
    return m_carried + consoleLinesAfterSnapshot();
}

void ConsoleSnapshots::logUnloggedLines()
{
    const QStringList lines = unloggedLines();
    if (lines.isEmpty())
        return;
    m_log.logSnapshot(lines);
    m_carried.clear();
    m_loggedLines = m_console.lineCount();
    noteWrite();
}

// The console's lines after those of the last snapshot. A fresh console's single blank line,
// or any other blank one, is not worth a log line.
QStringList ConsoleSnapshots::consoleLinesAfterSnapshot() const
{
    QStringList lines;
    for (qsizetype i = m_loggedLines; i < m_console.lineCount(); ++i) {
        QString line = m_console.lineText(i);
        if (!trimBlanks(line).isEmpty())
            lines << std::move(line);
    }
    return lines;
}

// Said once when the log starts failing: the line itself is kept with the log's other
// unwritten lines, and reaches the file with them.
void ConsoleSnapshots::noteWrite()
{
    if (m_log.lastWrite() != LogList::WriteResult::Failed) {
        m_failureSaid = false;
        return;
    }
    if (m_failureSaid)
        return;
    m_failureSaid = true;
    const QString text = logNotWrittenText(m_log.filePath());
    m_console.addConsoleLine(ConsoleColour::Red, consoleStamp() + text);
    Q_EMIT logNotWritten(text);
}
