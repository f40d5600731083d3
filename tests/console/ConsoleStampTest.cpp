/*
 * Tests consoleStamp and timeFormatWithoutZone together. Two fixed locales check the exact text of
 * a stamp. A sweep over every locale Qt knows compares stamps of the same wall-clock time taken in
 * different zones and seconds. A table of time formats shows each zone field dropped along with
 * the bracket, comma or space tying it to its neighbours, while quoted literal text is kept.
 */
#include "console/ConsoleStamp.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

const QDate Day(2024, 1, 2);
const QTime Afternoon(15, 4, 5);

// Qt's locale data may separate AM/PM with a narrow or plain no-break space.
QString plainBlanks(QString text)
{
    return text.replace(QChar(0x202f), u' ').replace(QChar(0x00a0), u' ');
}

} // namespace

TEST(ConsoleStamp, ShortDateAndLongTimeWithSecondsWithoutZone)
{
    const QDateTime when(Day, Afternoon, QTimeZone::utc());
    // The en_US text goes through plainBlanks because the blank before PM may be a no-break space;
    // de_DE has no AM/PM marker, so its text is compared as is.
    EXPECT_EQ(plainBlanks(consoleStamp(when, QLocale(u"en_US"_s))), u"1/2/24 3:04:05 PM"_s);
    EXPECT_EQ(consoleStamp(when, QLocale(u"de_DE"_s)), u"02.01.24 15:04:05"_s);
}

// For every locale Qt knows: the zone never shows (the same wall-clock time in two
// zones gives the same stamp) and the seconds always do.
TEST(ConsoleStamp, NoLocaleShowsTheZoneAndEveryLocaleShowsSeconds)
{
    const QDateTime utc(Day, Afternoon, QTimeZone::utc());
    const QDateTime tokyo(Day, Afternoon, QTimeZone(9 * 3600));
    // 15:04:05 plus 32 seconds is 15:04:37, which keeps the minute, so only a stamp that shows
    // seconds can differ from the first.
    const QDateTime laterSecond(Day, Afternoon.addSecs(32), QTimeZone::utc());
    const auto locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_FALSE(locales.isEmpty());
    for (const QLocale& locale : locales) {
        const QString stamp = consoleStamp(utc, locale);
        EXPECT_EQ(stamp, consoleStamp(tokyo, locale)) << locale.name().toStdString();
        EXPECT_NE(stamp, consoleStamp(laterSecond, locale)) << locale.name().toStdString();
        EXPECT_FALSE(stamp.contains(u"UTC"_s)) << stamp.toStdString();
        // Equality with the trimmed text means removing a zone field left no stray blank at either
        // end.
        EXPECT_EQ(stamp, stamp.trimmed()) << stamp.toStdString();
    }
}

TEST(ConsoleStamp, ZoneFieldsAreRemovedFromTimeFormats)
{
    const std::pair<QString, QString> cases[] = {
        {u"h:mm:ss AP t"_s, u"h:mm:ss AP"_s},
        {u"HH:mm:ss tttt"_s, u"HH:mm:ss"_s},
        {u"HH:mm:ss (t)"_s, u"HH:mm:ss"_s},
        {u"APh:mm:ss [t]"_s, u"APh:mm:ss"_s},
        {u"HH:mm:ss, t"_s, u"HH:mm:ss"_s},
        {u"t HH:mm:ss"_s, u"HH:mm:ss"_s},
        {u"HH:mm t ss"_s, u"HH:mm ss"_s},
        {u"'Klock' H.mm:ss (t)"_s, u"'Klock' H.mm:ss"_s},
        {u"H 'h' mm 'min' ss 's' t"_s, u"H 'h' mm 'min' ss 's'"_s},
        {u"'at' HH:mm:ss"_s, u"'at' HH:mm:ss"_s},
        {u"'it''s' HH:mm:ss\u202ft"_s, u"'it''s' HH:mm:ss"_s},
        {u"HH:mm:ss"_s, u"HH:mm:ss"_s},
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(timeFormatWithoutZone(format), expected) << format.toStdString();
}
