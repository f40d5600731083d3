#include "daemon/ConsolePrinter.h"

#include "console/EventConsole.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The terminal's nearest colours to the console's: bright green, red and white.
const char* escapeFor(ConsoleColour colour)
{
    switch (colour) {
    case ConsoleColour::Lime:
        return "\x1b[92m";
    case ConsoleColour::Red:
        return "\x1b[91m";
    case ConsoleColour::White:
        return "\x1b[97m";
    }
    return "\x1b[0m";
}

} // namespace

ConsolePrinter::ConsolePrinter(const EventConsole& console, std::FILE* stream, bool colours,
                               QObject* parent)
    : QObject(parent), m_console(console), m_stream(stream), m_colours(colours)
{
    // A line that was being written when the console was emptied is printed as it stands.
    connect(&console, &EventConsole::cleared, this, [this] { flush(true); });
    connect(&console, &EventConsole::textAppended, this, &ConsolePrinter::textAppended);
}

ConsolePrinter::~ConsolePrinter()
{
    flush(true);
}

bool ConsolePrinter::isTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

bool ConsolePrinter::isJournal(std::FILE* stream)
{
    const QByteArray named = qgetenv("JOURNAL_STREAM");
    const QList<QByteArray> parts = named.split(':');
    struct stat status = {};
    if (parts.size() != 2 || ::fstat(::fileno(stream), &status) != 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    return deviceOk && inodeOk && device == qulonglong(status.st_dev) &&
           inode == qulonglong(status.st_ino);
}

QString ConsolePrinter::journalPriority(const ConsoleLine& line)
{
    QString text;
    bool red = false;
    for (const ConsoleFragment& fragment : line) {
        text += fragment.text;
        red = red || fragment.colour == ConsoleColour::Red;
    }
    if (text.contains(QLatin1String("> Air Conditioner ALARM!")) ||
        text.contains(QLatin1String("> Ping ALARM!")))
        return QStringLiteral("<3>");
    return red ? QStringLiteral("<4>") : QStringLiteral("<6>");
}

// The printer keeps its own copy of the line being written: a new line ends the one before it.
// Whether a line is complete is known only once the console's write has returned (the signal
// comes from within it), so that is looked at later, from the event loop.
void ConsolePrinter::textAppended(ConsoleColour colour, const QString& text, bool newLine)
{
    if (newLine) {
        flush(true);
        m_lineOpen = true;
    }
    if (!text.isEmpty()) {
        if (!m_line.isEmpty() && m_line.last().colour == colour)
            m_line.last().text += text;
        else
            m_line.append(ConsoleFragment{colour, text});
    }
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_flushQueued = false;
                flush();
            },
            Qt::QueuedConnection);
    }
}

void ConsolePrinter::flush(bool openLineToo)
{
    if (m_lineOpen && (openLineToo || !m_console.isLastLineOpen()))
        printLine();
}

void ConsolePrinter::printLine()
{
    QString text;
    if (m_journal) {
        for (const ConsoleFragment& fragment : std::as_const(m_line))
            text += fragment.text;
        // The stamp is everything before the message's "> ".
        const qsizetype message = text.indexOf(QLatin1String("> "));
        if (message > 0)
            text = text.mid(message);
        text.prepend(journalPriority(m_line));
    } else if (!m_colours) {
        for (const ConsoleFragment& fragment : std::as_const(m_line))
            text += fragment.text;
    } else if (!m_line.isEmpty()) {
        for (const ConsoleFragment& fragment : std::as_const(m_line))
            text += QLatin1String(escapeFor(fragment.colour)) + fragment.text;
        text += QLatin1String("\x1b[0m");
    }
    m_line.clear();
    m_lineOpen = false;
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_stream);
    std::fflush(m_stream);
}
