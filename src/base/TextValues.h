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

/// The text a peer wrote (a unit's page, an answer, a sensor's value, a list line as it is
/// checked), made safe to show, log, record and print on a terminal: every control character
/// but tab (C0, DEL, C1, line breaks too) becomes U+FFFD, and a whole escape sequence (ESC or
/// CSI, its parameters and final byte; ESC ] or another string introducer up to BEL or ST)
/// becomes a single U+FFFD. Other characters are kept as they are.
QString replaceControlCharacters(QStringView text);
