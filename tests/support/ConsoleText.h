#pragma once

#include "console/ConsoleFragment.h"
#include "support/QtPrinters.h"

#include <QString>
#include <QStringList>

class EventConsole;

// Console lines in a form that a test can compare with a literal: the leading console stamp
// is removed and each run of one colour is introduced by its colour, "{L}" lime, "{R}" red,
// "{W}" white. A temperature line within limits reads "{L}> 127.0.0.1:80 Temperature: {W}23.5".

/// The line's message: the text after the console stamp, from its "> " on. A line without a
/// stamp comes back as "<no stamp>" followed by the line, so that it never passes for one.
QString messageOf(const QString& line);

/// Every console line's message, first to last.
QStringList consoleMessages(const EventConsole& console);

/// The messages of console text as sent in a form or saved ("\r\n" after every line).
QStringList messagesOfText(const QString& consoleText);

/// One console line as coloured runs, without the stamp.
QString colouredLine(const ConsoleLine& line);

/// Every console line as coloured runs, first to last.
QStringList colouredConsole(const EventConsole& console);

/// Every console line as "<colour> <message>", first to last: the colour ("lime", "red",
/// "white") of its first run, or the colour being written while the line is still empty.
QStringList colourNamedConsole(const EventConsole& console);
