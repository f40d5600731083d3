/*
 * Holds the one table of settings-file keys and looks rows up by SettingId. settingKeys() builds
 * the table once, on its first call, and later calls return the same list; settingKey() indexes it
 * by the enum's number, and settingName() reads the name from that row. The rows must therefore
 * stay in SettingId order, with exactly one per id, or every lookup by id returns another key's
 * row.
 */
#include "settings/SettingKeys.h"

using namespace Qt::Literals::StringLiterals;

const QList<SettingKey>& settingKeys()
{
    using enum SettingForm;
    // Each row gives the id, the exact key text, the stored form, the initial value and
    // readDefault; only Integer rows use readDefault, so "Check Interval" reads a text that is not
    // a whole number as 600, its initial value, while "VCL" reads it as 0.
    static const QList<SettingKey> keys{
        {SettingId::AlarmTemperature, u"Alarm Temperature", IntegerText, 26, 0},
        {SettingId::CheckInterval, u"Check Interval", Integer, 600, 600},
        {SettingId::Timeout, u"Timeout", Text, u"1"_s, 0},
        {SettingId::Retry, u"Retry", Text, u"1"_s, 0},
        {SettingId::Wait, u"Wait", Text, u"1"_s, 0},
        {SettingId::CallDuration, u"Call Duration", IntegerText, 30, 0},
        {SettingId::AlarmScript, u"Alarm Script", Text, u"http://www.example.invalid/email.php"_s,
         0},
        {SettingId::ModemPort, u"Modem Port", Text, u"COM1"_s, 0},
        {SettingId::FormHeight, u"Form Height", Integer, std::monostate{}, 0},
        {SettingId::AcDevices, u"AC Devices", List, QStringList{}, 0},
        {SettingId::PingDevices, u"Ping Devices", List,
         QStringList{u"example.com"_s, u"8.8.8.8"_s, u"8.8.4.4"_s}, 0},
        {SettingId::AcDialNumbers, u"AC Dial Numbers", List,
         QStringList{u"05001111111"_s, u"05002222222"_s, u"05003333333"_s}, 0},
        {SettingId::PingDialNumbers, u"Ping Dial Numbers", List,
         QStringList{u"06001111111"_s, u"06002222222"_s, u"06003333333"_s}, 0},
        {SettingId::Mobile, u"Mobile", Flag, false, 0},
        {SettingId::SingleRoom, u"SingleRoom", Flag, false, 0},
        {SettingId::Restart, u"Restart", Flag, false, 0},
        {SettingId::Dial, u"Dial", Flag, false, 0},
        {SettingId::Play, u"Play", Flag, true, 0},
        // The SNMPv3 user that "version=3" sensor lines are read with; no window control.
        {SettingId::SnmpUser, u"SNMP User", Text, QString(), 0},
        {SettingId::SnmpAuthProtocol, u"SNMP Auth Protocol", Text, u"SHA"_s, 0},
        {SettingId::SnmpAuthPassword, u"SNMP Auth Password", Text, QString(), 0},
        {SettingId::SnmpPrivacyProtocol, u"SNMP Privacy Protocol", Text, u"AES"_s, 0},
        {SettingId::SnmpPrivacyPassword, u"SNMP Privacy Password", Text, QString(), 0},
        // The all-at-once ping check and the least time between its echo requests.
        {SettingId::ParallelPing, u"Parallel Ping", Switch, false, 0},
        {SettingId::PingInterval, u"Ping Interval (ms)", Text, u"1"_s, 0},
        {SettingId::Notify, u"Notify", Flag, true, 0},
        {SettingId::AlertmanagerUrl, u"Alertmanager URL", Text, QString(), 0},
        {SettingId::RoomName, u"Room Name", Text, QString(), 0},
        {SettingId::Theme, u"VCL", Integer, 0, 0},
        {SettingId::MailServer, u"Mail Server", Text, QString(), 0},
        {SettingId::MailFrom, u"Mail From", Text, QString(), 0},
        {SettingId::MailTo, u"Mail To", Text, QString(), 0},
        {SettingId::MailUser, u"Mail User", Text, QString(), 0},
        {SettingId::MailPassword, u"Mail Password", Text, QString(), 0},
        {SettingId::MailCaFile, u"Mail CA File", Text, QString(), 0},
    };
    return keys;
}

// For example SettingId::Wait has the number 4 and so reaches the fifth row, "Wait".
const SettingKey& settingKey(SettingId id)
{
    // The table is in the order of SettingId.
    return settingKeys()[qsizetype(id)];
}

QStringView settingName(SettingId id)
{
    // The view points into a string literal held by the static table, so it stays valid for the
    // whole run.
    return settingKey(id).name;
}
