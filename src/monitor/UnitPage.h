#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// Reading an air-conditioner unit's web page as the checker and discovery do.
namespace UnitPage {

/// The largest page a unit may serve; a larger one fails the attempt like a lost connection.
inline constexpr qsizetype MaxPageBytes = 1024 * 1024;

/// How many characters of a tag text the console shows; a longer one is cut and ends in "...".
inline constexpr qsizetype MaxShownChars = 256;

/// A page's lines: decoded by its byte-order mark, or in the system's character set when it
/// has none; CR, LF and CR LF end lines.
QStringList splitLines(const QByteArray& page);

/// The page file's lines, as splitLines makes them. Empty when the file cannot be read.
std::optional<QStringList> readLines(const QString& fileName);

/// The text of the first tag on a page line: everything after the first ">" (the whole
/// line when there is none) up to the next "<" (to the end when there is none); not trimmed.
QString tagText(const QString& line);

/// A tag text as the console shows it, its control characters and escape sequences replaced
/// (replaceControlCharacters): whole when it then has at most MaxShownChars characters,
/// otherwise its first MaxShownChars followed by "...".
QString shownText(const QString& tagText);

/// A temperature or alarm temperature in the number format with "." as decimal
/// separator; empty for anything that is not such a number.
std::optional<double> parseNumber(const QString& text);

/// Whether a text is empty after removing every character of code 32 or below at both ends.
bool isBlank(const QString& text);

} // namespace UnitPage
