#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// The stored form of a list setting: its lines joined by ListSeparator, with no quoting, so a
// separator inside a line splits that line at the next load.
inline constexpr QChar ListSeparator = u';';

/// The lines of a stored list: each text before a separator is a line (possibly empty); the
/// text after the last separator is a line only when it is not blank, and is kept untrimmed.
QStringList decodeList(const QString& value);

/// The stored form of a list: the lines joined by separators, where lines before the first
/// non-empty text are left out.
QString encodeList(const QStringList& lines);
