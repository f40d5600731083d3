#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The time stamp that begins every console line: the current local date and time in
// the user's regional settings.
QString consoleStamp();

// `when` (formatted as given, without zone conversion) as the user of `locale` writes
// it: the short date format, a blank, and the long time format without its zone.
QString consoleStamp(const QDateTime& when, const QLocale& locale);

// A time format with its time-zone fields ("t" and longer runs, outside quoted text)
// removed, together with brackets around them and the blanks and commas that set them apart.
QString timeFormatWithoutZone(const QString& format);
