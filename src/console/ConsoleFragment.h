#pragma once

#include "console/ConsoleColour.h"

#include <QList>
#include <QString>

// A run of text on one console line written in one colour; it never holds a line break.
struct ConsoleFragment
{
    ConsoleColour colour = ConsoleColour::Lime;
    QString text;

    friend bool operator==(const ConsoleFragment&, const ConsoleFragment&) = default;
};

// One console line: its fragments in order; an empty line has none.
using ConsoleLine = QList<ConsoleFragment>;
