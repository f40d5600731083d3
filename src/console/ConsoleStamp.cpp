/*
 * Builds the console's time stamp from a locale's short date format and long time format, after
 * stripping the time format's zone fields so that the stamp carries no zone name. The stripping
 * removes one zone field per pass and rescans the format until no pass finds one.
 */
#include "console/ConsoleStamp.h"

using namespace Qt::StringLiterals;

namespace {

bool isBlankOrComma(QChar c)
{
    return c.isSpace() || c == u',';
}

// Removes the first zone field outside quotes; false when there is none.
bool removeOneZoneField(QString& format)
{
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted; // '' inside or outside quotes toggles twice: no change
            continue;
        }
        if (quoted || c != u't')
            continue;
        qsizetype begin = i;
        qsizetype end = i;
        while (end < format.size() && format.at(end) == u't')
            ++end;
        // A zone field wrapped in matching brackets, as in "(t)" or "[tttt]", is removed together
        // with its brackets.
        if (begin > 0 && end < format.size()) {
            const QChar open = format.at(begin - 1);
            const QChar close = format.at(end);
            if ((open == u'(' && close == u')') || (open == u'[' && close == u']')) {
                --begin;
                ++end;
            }
        }
        QString before = format.first(begin);
        QString after = format.sliced(end);
        // Blanks and commas before the field are dropped but only blanks after it, so "HH:mm:ss,
        // t" becomes "HH:mm:ss"; when text is left on both sides, one blank rejoins them.
        while (!before.isEmpty() && isBlankOrComma(before.back()))
            before.chop(1);
        while (!after.isEmpty() && after.front().isSpace())
            after.remove(0, 1);
        format = before.isEmpty() || after.isEmpty() ? before + after : before + u' ' + after;
        return true;
    }
    return false;
}

} // namespace

QString timeFormatWithoutZone(const QString& format)
{
    QString result = format;
    while (removeOneZoneField(result)) {
    }
    return result;
}

QString consoleStamp(const QDateTime& when, const QLocale& locale)
{
    const QString date = locale.toString(when.date(), locale.dateFormat(QLocale::ShortFormat));
    const QString time =
        locale.toString(when.time(), timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
    return date + u' ' + time;
}

QString consoleStamp()
{
    return consoleStamp(QDateTime::currentDateTime(), QLocale::system());
}
