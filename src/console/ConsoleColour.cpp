/*
 * Maps each console colour to an opaque RGB value; an out-of-range value gets lime.
 */
#include "console/ConsoleColour.h"

quint32 consoleColourRgb(ConsoleColour colour)
{
    switch (colour) {
    case ConsoleColour::Lime:
        return 0xff00ff00u;
    case ConsoleColour::Red:
        return 0xffff0000u;
    case ConsoleColour::White:
        return 0xffffffffu;
    }
    return 0xff00ff00u;
}
