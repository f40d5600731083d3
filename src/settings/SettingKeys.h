#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <variant>

// The keys of the settings file: one table with each key's exact name, value form and initial
// value, so that the rest of the program never spells a key itself.
// The one section of the settings file.
inline constexpr QStringView SettingsSection = u"Settings";

enum class SettingForm
{
    Text,        // written and loaded as it stands
    IntegerText, // loaded as the stored text, written as the field's whole number
    Integer,     // loaded with readInteger (default SettingKey::readDefault), written in decimal
    Flag,        // "True" or "False", loaded with flagFromText
    Switch,      // "1" or "0", loaded with switchFromText; never written back at load
    List,        // lines joined by ListSeparator (encodeList / decodeList)
};

// Every key of section "Settings", in the order in which they are loaded.
enum class SettingId
{
    AlarmTemperature,
    CheckInterval,
    Timeout,
    Retry,
    Wait,
    CallDuration,
    AlarmScript,
    ModemPort,
    FormHeight,
    AcDevices,
    PingDevices,
    AcDialNumbers,
    PingDialNumbers,
    Mobile,
    SingleRoom,
    Restart,
    Dial,
    Play,
    SnmpUser,
    SnmpAuthProtocol,
    SnmpAuthPassword,
    SnmpPrivacyProtocol,
    SnmpPrivacyPassword,
    ParallelPing,
    PingInterval,
    Notify,
    AlertmanagerUrl,
    RoomName,
    Theme,
    MailServer,
    MailFrom,
    MailTo,
    MailUser,
    MailPassword,
    MailCaFile,
};

// A control's value when its key is absent from the file: text (Text), whole number
// (IntegerText, Integer), flag (Flag, Switch) or lines (List). std::monostate for "Form Height",
// whose initial value is the main window's design height.
using SettingValue = std::variant<std::monostate, QString, int, bool, QStringList>;

struct SettingKey
{
    SettingId id;
    QStringView name; // the exact key text
    SettingForm form;
    SettingValue initial;
    int readDefault; // for Integer keys: the value of a stored text that is not a whole number
};

/// Every key in load order: the window's keys up to "VCL", then the alarm channels' keys.
const QList<SettingKey>& settingKeys();

/// The table entry of one key.
const SettingKey& settingKey(SettingId id);

/// The exact key text of one key.
QStringView settingName(SettingId id);
