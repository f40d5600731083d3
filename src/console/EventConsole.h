#pragma once

#include "console/ConsoleColour.h"
#include "console/ConsoleFragment.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The event console's content: lines of coloured text. A view draws it and mirrors
// it through the change signals, without re-reading the whole console per write.
//
// Line breaks in written text ("\r\n", "\r" or "\n") end the current line; any other control
// character but tab is shown as U+FFFD (see replaceControlCharacters). A line
// written by addConsoleLine() is complete; text inserted by insertConsoleText() that
// does not end with a line break leaves the last line open, and the next inserted
// text continues it.
//
// Lives on the user-interface thread and is not thread-safe; workers marshal their
// calls to that thread.
class EventConsole : public QObject
{
    Q_OBJECT

public:
    explicit EventConsole(QObject* parent = nullptr);

    // Sets the writing colour and appends text as a new last line, ending an open line first.
    void addConsoleLine(ConsoleColour colour, const QString& text);
    // Sets the writing colour and appends text at the very end of the console.
    void insertConsoleText(ConsoleColour colour, const QString& text);
    // Removes all text; the console then has no lines.
    void clearConsole();

    // The whole console as text, every line (an open last line too) followed by CR LF.
    QString consoleText() const;
    // Every line as plain text, first to last.
    QStringList plainLines() const;

    // The number of lines.
    qsizetype lineCount() const { return m_lines.size(); }
    // The coloured fragments of line `index` (0 <= index < lineCount()).
    const ConsoleLine& lineFragments(qsizetype index) const;
    // The plain text of line `index` (0 <= index < lineCount()).
    QString lineText(qsizetype index) const;
    // True when the last line is open, so the next inserted text continues it.
    bool isLastLineOpen() const { return m_lastLineOpen; }
    // The colour given to the next written text.
    ConsoleColour writingColour() const { return m_writingColour; }

signals:
    // All text was removed; the console has no lines now.
    void cleared();
    // `text` (never holding a line break) was written in `colour`: as a new last line
    // when `newLine` is true (its text may then be empty), else at the end of the last line.
    void textAppended(ConsoleColour colour, const QString& text, bool newLine);

private:
    void appendText(const QString& text, bool endLastLine);
    void appendPiece(QStringView piece);

    QList<ConsoleLine> m_lines;
    bool m_lastLineOpen = false;
    ConsoleColour m_writingColour = ConsoleColour::Lime;
};
