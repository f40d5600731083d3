#pragma once

#include "console/ConsoleFragment.h"

#include <QObject>
#include <QString>

#include <cstdio>

class EventConsole;

/// Prints every line written to the event console, once it is complete, as one line on a
/// stream: the line's text as the console shows it (its time stamp included), in the
/// console's colours as ANSI escapes when the stream is a terminal, plain otherwise. Only what
/// is written after the printer was made is printed. Lives on the console's thread.
class ConsolePrinter : public QObject
{
    Q_OBJECT

public:
    /// "stream" is written and flushed line by line; "colours" chooses the ANSI escapes.
    ConsolePrinter(const EventConsole& console, std::FILE* stream, bool colours,
                   QObject* parent = nullptr);
    /// Prints an open last line too.
    ~ConsolePrinter() override;

    /// Whether "stream" is a terminal (the default for "colours").
    static bool isTerminal(std::FILE* stream);
    /// Whether "stream" is the systemd journal: JOURNAL_STREAM ("device:inode") names the
    /// file it writes to.
    static bool isJournal(std::FILE* stream);
    /// The syslog priority prefix the journal reads: "<3>" for an alarm line, "<4>" for other
    /// red lines, "<6>" for the rest.
    static QString journalPriority(const ConsoleLine& line);

    /// For the journal: each line without colours and without its time stamp (the journal
    /// stamps it), after its priority prefix.
    void setJournal(bool journal) { m_journal = journal; }

    /// Prints the line being written when it is complete; with "openLineToo" in any case.
    void flush(bool openLineToo = false);

private:
    void textAppended(ConsoleColour colour, const QString& text, bool newLine);
    void printLine();

    const EventConsole& m_console;
    std::FILE* m_stream;
    bool m_colours;
    bool m_journal = false;
    ConsoleLine m_line;      ///< the line being written, as far as it is written
    bool m_lineOpen = false; ///< a line is being written and is not printed yet
    bool m_flushQueued = false;
};
