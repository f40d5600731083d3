#pragma once

#include <QtGlobal>

// The colours the console writes in. Each character keeps the colour that was the
// writing colour when it was inserted.
enum class ConsoleColour
{
    Lime,  // normal result or success
    Red,   // failure, alarm or error
    White, // the measured value of an air-conditioner temperature line
};

// The colour as 0xffRRGGBB, the same layout and type as QRgb.
quint32 consoleColourRgb(ConsoleColour colour);
