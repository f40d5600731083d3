#include "console/EventConsole.h"

#include "base/TextValues.h"

using namespace Qt::StringLiterals;

EventConsole::EventConsole(QObject* parent) : QObject(parent)
{
    // A fresh console holds one line with a single blank.
    m_lines.append(ConsoleLine{ConsoleFragment{ConsoleColour::Lime, u" "_s}});
}

void EventConsole::addConsoleLine(ConsoleColour colour, const QString& text)
{
    m_writingColour = colour;
    m_lastLineOpen = false;
    appendText(text, true);
}

void EventConsole::insertConsoleText(ConsoleColour colour, const QString& text)
{
    m_writingColour = colour;
    appendText(text, false);
}

void EventConsole::clearConsole()
{
    m_lines.clear();
    m_lastLineOpen = false;
    emit cleared();
}

QString EventConsole::consoleText() const
{
    QString text;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        for (const ConsoleFragment& fragment : m_lines.at(i))
            text += fragment.text;
        text += u"\r\n";
    }
    return text;
}

QStringList EventConsole::plainLines() const
{
    QStringList lines;
    lines.reserve(m_lines.size());
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        lines.append(lineText(i));
    return lines;
}

const ConsoleLine& EventConsole::lineFragments(qsizetype index) const
{
    return m_lines.at(index);
}

QString EventConsole::lineText(qsizetype index) const
{
    QString text;
    for (const ConsoleFragment& fragment : m_lines.at(index))
        text += fragment.text;
    return text;
}

// Splits text at its line breaks. Every break ends the current line (an empty one
// when no line is open). With endLastLine the text is a whole line: its last piece
// is ended too, unless the text already ended with a break.
void EventConsole::appendText(const QString& text, bool endLastLine)
{
    qsizetype start = 0;
    bool endedWithBreak = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        appendPiece(QStringView(text).sliced(start, i - start)); // opens a line if none is
        m_lastLineOpen = false;
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
        endedWithBreak = true;
    }
    if (start < text.size()) {
        appendPiece(QStringView(text).sliced(start));
        endedWithBreak = false;
    }
    if (endLastLine && !endedWithBreak) {
        appendPiece(u""); // so that an empty whole line is still a line
        m_lastLineOpen = false;
    }
}

// Appends text without line breaks in the writing colour: to the open last line, or
// as a new (possibly empty) line when none is open.
void EventConsole::appendPiece(QStringView piece)
{
    // Whatever reaches the console is shown, logged and printed on terminals: a control
    // character that slipped past its source's own replacement is replaced here.
    const QString text = replaceControlCharacters(piece);
    if (!m_lastLineOpen) {
        ConsoleLine line;
        if (!text.isEmpty())
            line.append(ConsoleFragment{m_writingColour, text});
        m_lines.append(line);
        m_lastLineOpen = true;
        emit textAppended(m_writingColour, text, true);
        return;
    }
    if (text.isEmpty())
        return;
    ConsoleLine& line = m_lines.last();
    if (!line.isEmpty() && line.last().colour == m_writingColour)
        line.last().text += text;
    else
        line.append(ConsoleFragment{m_writingColour, text});
    emit textAppended(m_writingColour, text, false);
}
