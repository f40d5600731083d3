#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The text rules that every layer shares: how a field's text becomes a whole number, and
// what counts as blank around a text.

/// A 32-bit whole number: optional "+" or "-", then decimal digits, or hexadecimal digits after
/// "0x", "0X" or "$"; no blanks. Empty when the text is anything else or out of range.
std::optional<int> integerFromText(QStringView text);

/// The text without the characters of code 32 or below at both ends (blanks and control
/// characters), as lists and answers are trimmed throughout the program.
QString trimBlanks(QStringView text);
