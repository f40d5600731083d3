/*
 * Pins the settings key table: each key's name and form in load order, lookup by id returning the
 * very entry held in the table, the section name, and the initial values and read defaults of the
 * keys. It also checks how the ping pacing text becomes milliseconds. Any reordering, renaming or
 * change of default in the table has to be matched here.
 */
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
namespace {

TEST(SettingKeysTest, NamesAndFormsInLoadOrder)
{
    using enum SettingForm;
    // Compared index by index, so inserting or moving a key anywhere but the end fails every later
    // row.
    const QList<std::pair<QString, SettingForm>> expected{
        {u"Alarm Temperature"_s, IntegerText},
        {u"Check Interval"_s, Integer},
        {u"Timeout"_s, Text},
        {u"Retry"_s, Text},
        {u"Wait"_s, Text},
        {u"Call Duration"_s, IntegerText},
        {u"Alarm Script"_s, Text},
        {u"Modem Port"_s, Text},
        {u"Form Height"_s, Integer},
        {u"AC Devices"_s, List},
        {u"Ping Devices"_s, List},
        {u"AC Dial Numbers"_s, List},
        {u"Ping Dial Numbers"_s, List},
        {u"Mobile"_s, Flag},
        {u"SingleRoom"_s, Flag},
        {u"Restart"_s, Flag},
        {u"Dial"_s, Flag},
        {u"Play"_s, Flag},
        {u"SNMP User"_s, Text},
        {u"SNMP Auth Protocol"_s, Text},
        {u"SNMP Auth Password"_s, Text},
        {u"SNMP Privacy Protocol"_s, Text},
        {u"SNMP Privacy Password"_s, Text},
        {u"Parallel Ping"_s, Switch},
        {u"Ping Interval (ms)"_s, Text},
        {u"Notify"_s, Flag},
        {u"Alertmanager URL"_s, Text},
        {u"Room Name"_s, Text},
        {u"VCL"_s, Integer},
        {u"Mail Server"_s, Text},
        {u"Mail From"_s, Text},
        {u"Mail To"_s, Text},
        {u"Mail User"_s, Text},
        {u"Mail Password"_s, Text},
        {u"Mail CA File"_s, Text},
    };
    const QList<SettingKey>& keys = settingKeys();
    // The size is asserted first so the loop never indexes past the end of expected.
    ASSERT_EQ(keys.size(), expected.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].name, expected[i].first);
        EXPECT_EQ(keys[i].form, expected[i].second) << expected[i].first.toStdString();
        // Lookup by id must find the same entry.
        EXPECT_EQ(&settingKey(keys[i].id), &keys[i]) << expected[i].first.toStdString();
    }
    EXPECT_EQ(SettingsSection, u"Settings"_s);
}

TEST(SettingKeysTest, InitialValuesAndReadDefaults)
{
    // initial is the value a setting starts with; readDefault is a separate field, checked here
    // for CheckInterval, FormHeight and Theme.
    const auto initial = [](SettingId id) { return settingKey(id).initial; };
    EXPECT_EQ(initial(SettingId::AlarmTemperature), SettingValue(26));
    EXPECT_EQ(initial(SettingId::CheckInterval), SettingValue(600));
    EXPECT_EQ(settingKey(SettingId::CheckInterval).readDefault, 600);
    EXPECT_EQ(initial(SettingId::Timeout), SettingValue(u"1"_s));
    EXPECT_EQ(initial(SettingId::Retry), SettingValue(u"1"_s));
    EXPECT_EQ(initial(SettingId::Wait), SettingValue(u"1"_s));
    EXPECT_EQ(initial(SettingId::CallDuration), SettingValue(30));
    EXPECT_EQ(initial(SettingId::AlarmScript),
              SettingValue(u"http://www.example.invalid/email.php"_s));
    EXPECT_EQ(initial(SettingId::ModemPort), SettingValue(u"COM1"_s));
    EXPECT_EQ(settingKey(SettingId::FormHeight).readDefault, 0);
    EXPECT_EQ(initial(SettingId::AcDevices), SettingValue(QStringList{}));
    EXPECT_EQ(initial(SettingId::PingDevices),
              SettingValue(QStringList{u"example.com"_s, u"8.8.8.8"_s, u"8.8.4.4"_s}));
    EXPECT_EQ(initial(SettingId::AcDialNumbers),
              SettingValue(QStringList{u"05001111111"_s, u"05002222222"_s, u"05003333333"_s}));
    EXPECT_EQ(initial(SettingId::PingDialNumbers),
              SettingValue(QStringList{u"06001111111"_s, u"06002222222"_s, u"06003333333"_s}));
    // Four flags start off, while Play and Notify start on; the name in the message tells which id
    // failed.
    for (SettingId id :
         {SettingId::Mobile, SettingId::SingleRoom, SettingId::Restart, SettingId::Dial})
        EXPECT_EQ(initial(id), SettingValue(false)) << settingName(id).toString().toStdString();
    EXPECT_EQ(initial(SettingId::Play), SettingValue(true));
    EXPECT_EQ(initial(SettingId::ParallelPing), SettingValue(false));
    EXPECT_EQ(initial(SettingId::PingInterval), SettingValue(u"1"_s));
    EXPECT_EQ(initial(SettingId::Notify), SettingValue(true));
    EXPECT_EQ(initial(SettingId::AlertmanagerUrl), SettingValue(QString()));
    EXPECT_EQ(initial(SettingId::RoomName), SettingValue(QString()));
    EXPECT_EQ(initial(SettingId::Theme), SettingValue(0));
    EXPECT_EQ(settingKey(SettingId::Theme).readDefault, 0);
}

// The pacing interval as the all-at-once ping check takes it: within 0..1000 ms, the initial
// 1 ms for a text that is no whole number.
TEST(SettingValuesTest, PingIntervalIsKeptWithinItsRange)
{
    // Out-of-range numbers are clamped, 1001 and 2147483647 to 1000 and -3 to 0, while "fast" and
    // a null text fall back to 1.
    const std::pair<QString, int> cases[] = {
        {u"0"_s, 0},       {u"1"_s, 1},       {u"25"_s, 25},
        {u"1000"_s, 1000}, {u"1001"_s, 1000}, {u"2147483647"_s, 1000},
        {u"-3"_s, 0},      {u"fast"_s, 1},    {QString(), 1},
    };
    for (const auto& [text, ms] : cases)
        EXPECT_EQ(pingIntervalMsFromText(text), ms) << text.toStdString();
}

} // namespace
