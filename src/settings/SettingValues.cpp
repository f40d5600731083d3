/*
 * Converts between stored setting texts and flags, switches and whole numbers; each numeric reader
 * parses with integerFromText and uses its own fallback when that yields nothing.
 */
#include "settings/SettingValues.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

bool flagFromText(QStringView text, bool initial)
{
    if (initial)
        return text != u"False"_s;
    return text == u"True"_s;
}

QString flagText(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

bool switchFromText(QStringView text)
{
    return text.trimmed() == u"1"_s;
}

QString switchText(bool value)
{
    return value ? u"1"_s : u"0"_s;
}

int pingIntervalMsFromText(QStringView intervalText)
{
    // The fallback applies before the clamp, so "5000" gives 1000 and "-3" gives 0, but "abc"
    // gives 1.
    return std::clamp(integerFromText(intervalText).value_or(1), 0, PingIntervalMaximumMs);
}

int integerOrZero(QStringView fieldText)
{
    return integerFromText(fieldText).value_or(0);
}

int checkIntervalToWrite(QStringView fieldText)
{
    return std::max(CheckIntervalMinimum,
                    integerFromText(fieldText).value_or(CheckIntervalMinimum));
}

qint64 retryWaitMsFromText(QStringView waitText)
{
    const std::optional<int> seconds = integerFromText(waitText);
    // Widening to qint64 before multiplying keeps large second counts from overflowing int; "30"
    // gives 30000.
    return seconds ? qint64(*seconds) * 1000 : FallbackRetryWaitMs;
}
