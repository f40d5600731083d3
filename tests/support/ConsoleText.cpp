/*
 * Turns an EventConsole's lines into strings that a test can compare with literals. messageOf is
 * the one place where the stamp is cut off. consoleMessages and messagesOfText apply it to live
 * lines and to saved text. colouredLine and colouredConsole put a one-letter colour tag before
 * each fragment, and colourNamedConsole names the colour of the first fragment. Only a line's
 * first fragment carries the stamp, so only that fragment goes through messageOf.
 */
#include "support/ConsoleText.h"

#include "console/EventConsole.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Where the message begins: at the first "> ", after a stamp of at least one character.
qsizetype messageStart(const QString& line)
{
    const qsizetype start = line.indexOf(u"> "_s);
    // The test is start > 0, not >= 0, so a "> " at index 0 has no stamp before it. For example,
    // "> hi" counts as unstamped and comes back as "<no stamp>> hi".
    return start > 0 ? start : -1;
}

QString colourName(ConsoleColour colour)
{
    switch (colour) {
    case ConsoleColour::Lime:
        return u"lime"_s;
    case ConsoleColour::Red:
        return u"red"_s;
    case ConsoleColour::White:
        break;
    }
    // White, and any value the switch does not name, falls through to "white".
    return u"white"_s;
}

// "{L}", "{R}" or "{W}".
QString colourTag(ConsoleColour colour)
{
    // The tag is the name's first letter in upper case: Red gives "red", then 'R', then "{R}".
    return u"{"_s + colourName(colour).front().toUpper() + u'}';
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

QStringList messagesOfText(const QString& consoleText)
{
    QStringList lines = consoleText.split(u"\r\n"_s);
    // Text that ends in "\r\n" splits with one empty piece at the end. Dropping it keeps
    // "a\r\nb\r\n" at two messages, where otherwise a third, "<no stamp>", would appear.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        line = messageOf(line);
    return lines;
}

QString colouredLine(const ConsoleLine& line)
{
    QString text;
    for (qsizetype i = 0; i < line.size(); ++i)
        text += colourTag(line[i].colour) + (i == 0 ? messageOf(line[i].text) : line[i].text);
    return text;
}

QStringList colouredConsole(const EventConsole& console)
{
    QStringList lines;
    for (qsizetype i = 0; i < console.lineCount(); ++i)
        lines.append(colouredLine(console.lineFragments(i)));
    return lines;
}

QStringList colourNamedConsole(const EventConsole& console)
{
    QStringList lines;
    for (qsizetype i = 0; i < console.lineCount(); ++i) {
        const ConsoleLine& fragments = console.lineFragments(i);
        // An empty line has no first fragment to take a colour from, so the colour the console is
        // writing in is used instead.
        const ConsoleColour colour =
            fragments.isEmpty() ? console.writingColour() : fragments.first().colour;
        lines.append(colourName(colour) + u' ' + messageOf(console.lineText(i)));
    }
    return lines;
}
