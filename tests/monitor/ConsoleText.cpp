/*
 * Turns console lines into text that tests can compare without time stamps. A line is cut to begin
 * at its first "> " that follows a stamp, and a line without one gets "<no stamp>" in front. The
 * coloured form puts a colour tag before each fragment.
 */
#include "ConsoleText.h"

#include "console/EventConsole.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Where the message begins: at the first "> ", after a stamp of at least one character.
qsizetype messageStart(const QString& line)
{
    const qsizetype start = line.indexOf(u"> "_s);
    // Position 0 is refused, so a line that starts with "> " counts as having no stamp.
    return start > 0 ? start : -1;
}

QString colourTag(ConsoleColour colour)
{
    switch (colour) {
    case ConsoleColour::Lime:
        return u"{L}"_s;
    case ConsoleColour::Red:
        return u"{R}"_s;
    case ConsoleColour::White:
        break;
    }
    // White, and any value the switch does not name, gets "{W}".
    return u"{W}"_s;
}

} // namespace

QString messageOf(const QString& line)
{
    const qsizetype start = messageStart(line);
    return start < 0 ? u"<no stamp>"_s + line : line.mid(start);
}

QStringList consoleMessages(const EventConsole& console)
{
    QStringList messages;
    for (const QString& line : console.plainLines())
        messages.append(messageOf(line));
    return messages;
}

QString colouredLine(const ConsoleLine& line)
{
    QString text;
    for (qsizetype i = 0; i < line.size(); ++i) {
        QString piece = line[i].text;
        // Only the first fragment carries the stamp. The later fragments are kept whole.
        if (i == 0) {
            const qsizetype start = messageStart(piece);
            piece = start < 0 ? u"<no stamp>"_s + piece : piece.mid(start);
        }
        text += colourTag(line[i].colour) + piece;
    }
    return text;
}

QStringList colouredConsole(const EventConsole& console)
{
    QStringList lines;
    for (qsizetype i = 0; i < console.lineCount(); ++i)
        lines.append(colouredLine(console.lineFragments(i)));
    return lines;
}
