#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// Reading an air-conditioner unit's web page as the checker and discovery do.
namespace UnitPage {

/// The page file's lines: decoded by its byte-order mark, or in the system's character
/// set when it has none; CR, LF and CR LF end lines. Empty when the file cannot be read.
std::optional<QStringList> ReadLines(const QString& fileName);

/// The text of the first tag on a page line: everything after the first ">" (the whole
/// line when there is none) up to the next "<" (to the end when there is none); not trimmed.
QString TagText(const QString& line);

/// A temperature or alarm temperature in the number format with "." as decimal
/// separator; empty for anything that is not such a number.
std::optional<double> ParseNumber(const QString& text);

/// Whether a text is empty after removing every character of code 32 or below at both ends.
bool IsBlank(const QString& text);

} // namespace UnitPage
