// Loading settings.ini into the controls, writing every change straight back, the initial
// values without a file, a file that is not UTF-8, and writes that fail.
#include "app/MainWindowTest.h"

#include "app/ConsoleView.h"
#include "app/MainWindow.h"
#include "app/widgets/SpinEdit.h"
#include "app/widgets/WrapButton.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/CheckCycle.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingKeys.h"
#include "support/ConsoleText.h"

#include "monitor/UnwritableFolder.h"

#include <gmock/gmock.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <QScopeGuard>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

namespace {

// What a control shows, as text: lists as their line count, ":" and their lines joined by
// "|", check boxes and
// radio buttons as "checked"/"unchecked".
using Shown = std::function<QString(const MainWindow&)>;

// The boxes shown without holding anything up.
QList<QMessageBox*> shownBoxes()
{
    // Walks every top-level widget of the application rather than the window's children, so a box
    // shown without a parent is found too; a box that has been closed is hidden and drops out.
    QList<QMessageBox*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            shown.append(box);
    return shown;
}

// The text form of a check box or radio button, so a case compares a button's state as a string
// like any other control.
QString checkState(const QAbstractButton* b)
{
    return b->isChecked() ? u"checked"_s : u"unchecked"_s;
}

// Example: lines "a", "" and "c" give "3:a||c". The count keeps apart an empty list ("0:") and a
// list of one empty line ("1:"), which joining alone would show alike.
Shown lines(const char* memo)
{
    // Captures only the control's name; the window is looked up each time the lambda runs, so one
    // Shown value serves every window the tests create.
    return [memo](const MainWindow& f) {
        const QStringList l = listLines(control<QPlainTextEdit>(f, memo));
        return QString::number(l.size()) + u':' + l.join(u'|');
    };
}

// Yields "checked" or "unchecked" for the named check box, looked up when the lambda runs.
Shown checkBox(const char* box)
{
    return [box](const MainWindow& f) { return checkState(control<QCheckBox>(f, box)); };
}

// Yields the named line edit's text as it stands, with no change made to it.
Shown fieldText(const char* edit)
{
    return [edit](const MainWindow& f) { return control<QLineEdit>(f, edit)->text(); };
}

// One row of the load table: the single key line written to [Settings] before start-up, what the
// control should then show, and what the file should hold for that key afterwards.
struct LoadCase
{
    const char* name;
    QString key;
    QString stored;
    Shown shown;
    // Compared with what the case's Shown function returns for the freshly created window.
    QString expectedShown;
    std::optional<QString> expectedStored; // the key's value in the file after start-up
};

// Makes GoogleTest print only the case name for a parameter, since the std::function member has no
// readable form of its own.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

// The spin field's text, so a case sees the loaded value after the field's own range handling.
const Shown alarmTemperature = [](const MainWindow& f) {
    return control<SpinEdit>(f, "alarmTemperatureField")->text();
};
// Joins the field and the countdown label, so a case also checks that the countdown starts at the
// loaded interval: "Check Interval=1200" gives "1200 / 1200".
const Shown checkInterval = [](const MainWindow& f) {
    return control<SpinEdit>(f, "checkIntervalField")->text() + u" / "_s +
           control<QLabel>(f, "countdownLabel")->text();
};
// The time-out is a plain line edit, read as its text.
const Shown timeout = [](const MainWindow& f) {
    return control<QLineEdit>(f, "connectionTimeoutEdit")->text();
};
// The retry count as the line edit shows it.
const Shown retry = [](const MainWindow& f) { return control<QLineEdit>(f, "retryEdit")->text(); };
// Puts the shown seconds next to the milliseconds the settings derive, a factor of 1000: "7" gives
// "7 / 7000", and "2147483647" gives "2147483647 / 2147483647000", a value beyond a 32-bit int.
const Shown wait = [](const MainWindow& f) {
    return control<QLineEdit>(f, "retryWaitEdit")->text() + u" / "_s +
           QString::number(f.settings().retryWaitMs());
};
// The call duration's spin field text.
const Shown callDuration = [](const MainWindow& f) {
    return control<SpinEdit>(f, "callDurationField")->text();
};
// The alarm script field's text, compared as typed in the file, blanks included.
const Shown alarmScript = [](const MainWindow& f) {
    return control<QLineEdit>(f, "alarmScriptEdit")->text();
};
// The combo box's current text, not its item index, so a port outside the listed items, such as
// "/dev/ttyUSB0", can show as well.
const Shown modemPort = [](const MainWindow& f) {
    return control<QComboBox>(f, "modemPortBox")->currentText();
};
// The ping interval line edit's text.
const Shown pingInterval = [](const MainWindow& f) {
    return control<QLineEdit>(f, "pingIntervalEdit")->text();
};
// Both theme buttons, classic first: "VCL=1" should give "unchecked / checked".
const Shown theme = [](const MainWindow& f) {
    return checkState(control<QRadioButton>(f, "classicThemeButton")) + u" / "_s +
           checkState(control<QRadioButton>(f, "darkThemeButton"));
};

// Builds 2000 names "host-0.invalid" to "host-1999.invalid" joined by ";". Each call builds the
// same string again, so the stored value, the expected stored text and the expected lines all
// agree.
QString manyHosts()
{
    QStringList hosts;
    // 2000 entries make a long list value, to check that its length changes neither loading nor
    // writing back.
    for (int i = 0; i < 2000; ++i)
        hosts << u"host-%1.invalid"_s.arg(i);
    // Joined by ";", the list separator the file uses.
    return hosts.join(u';');
}

// One key per case: what the control shows after start-up and what start-up wrote back.
const LoadCase loadCases[] = {
    {"AlarmTemperature", u"Alarm Temperature"_s, u"31"_s, alarmTemperature, u"31"_s, u"31"_s},
    {"AlarmTemperatureNegative", u"Alarm Temperature"_s, u"-5"_s, alarmTemperature, u"-5"_s,
     u"-5"_s},
    // A number key without a whole number: the initial value is used, the file keeps the text.
    {"AlarmTemperatureNotANumber", u"Alarm Temperature"_s, u"warm"_s, alarmTemperature, u"26"_s,
     u"warm"_s},
    {"AlarmTemperatureHuge", u"Alarm Temperature"_s, u"99999999999"_s, alarmTemperature, u"26"_s,
     u"99999999999"_s},
    {"AlarmTemperatureHexadecimal", u"Alarm Temperature"_s, u"0x1E"_s, alarmTemperature, u"30"_s,
     u"30"_s},
    {"CheckIntervalBelowMinimum", u"Check Interval"_s, u"5"_s, checkInterval, u"10 / 10"_s,
     u"10"_s},
    {"CheckInterval", u"Check Interval"_s, u"1200"_s, checkInterval, u"1200 / 1200"_s, u"1200"_s},
    {"CheckIntervalNotANumber", u"Check Interval"_s, u"soon"_s, checkInterval, u"600 / 600"_s,
     u"soon"_s},
    {"CheckIntervalAboveMaximum", u"Check Interval"_s, u"2000000000"_s, checkInterval,
     u"999999999 / 999999999"_s, u"999999999"_s},
    {"CheckIntervalHuge", u"Check Interval"_s, u"99999999999"_s, checkInterval, u"600 / 600"_s,
     u"99999999999"_s},
    {"Timeout", u"Timeout"_s, u"5"_s, timeout, u"5"_s, u"5"_s},
    {"TimeoutNotANumber", u"Timeout"_s, u" 2 s"_s, timeout, u"1"_s, u" 2 s"_s},
    {"RetryNotANumber", u"Retry"_s, u"three"_s, retry, u"1"_s, u"three"_s},
    {"Retry", u"Retry"_s, u"3"_s, retry, u"3"_s, u"3"_s},
    {"Wait", u"Wait"_s, u"7"_s, wait, u"7 / 7000"_s, u"7"_s},
    {"WaitHuge", u"Wait"_s, u"2147483647"_s, wait, u"2147483647 / 2147483647000"_s,
     u"2147483647"_s},
    {"WaitNotANumber", u"Wait"_s, u"later"_s, wait, u"1 / 1000"_s, u"later"_s},
    {"CallDuration", u"Call Duration"_s, u"45"_s, callDuration, u"45"_s, u"45"_s},
    {"CallDurationNotANumber", u"Call Duration"_s, u"long"_s, callDuration, u"30"_s, u"long"_s},
    {"AlarmScript", u"Alarm Script"_s, u"/opt/alarm script.sh"_s, alarmScript,
     u"/opt/alarm script.sh"_s, u"/opt/alarm script.sh"_s},
    {"ModemPort", u"Modem Port"_s, u"/dev/ttyUSB0"_s, modemPort, u"/dev/ttyUSB0"_s,
     u"/dev/ttyUSB0"_s},
    {"ModemPortListed", u"Modem Port"_s, u"COM4"_s, modemPort, u"COM4"_s, u"COM4"_s},
    {"ListEmptyMiddleLine", u"AC Devices"_s, u"10.0.0.1;;10.0.0.3"_s, lines("unitAddressesEdit"),
     u"3:10.0.0.1||10.0.0.3"_s, u"10.0.0.1;;10.0.0.3"_s},
    {"ListLeadingEmptyLines", u"Ping Devices"_s, u";;host"_s, lines("pingHostsEdit"), u"3:||host"_s,
     u"host"_s},
    {"ListTrailingSeparator", u"AC Dial Numbers"_s, u"111;222;"_s, lines("unitDialListEdit"),
     u"2:111|222"_s, u"111;222"_s},
    {"ListLoneSeparator", u"Ping Dial Numbers"_s, u";"_s, lines("pingDialListEdit"), u"1:"_s,
     u""_s},
    {"ListBlankRest", u"AC Devices"_s, u"a;  "_s, lines("unitAddressesEdit"), u"1:a"_s, u"a"_s},
    {"ListEmpty", u"Ping Devices"_s, u""_s, lines("pingHostsEdit"), u"0:"_s, u""_s},
    {"ListHuge", u"Ping Devices"_s, manyHosts(), lines("pingHostsEdit"),
     u"2000:"_s + QString(manyHosts()).replace(u';', u'|'), manyHosts()},
    {"Mobile", u"Mobile"_s, u"True"_s, checkBox("mobileIdCheckBox"), u"checked"_s, u"True"_s},
    {"SingleRoom", u"SingleRoom"_s, u"True"_s, checkBox("singleRoomCheckBox"), u"checked"_s,
     u"True"_s},
    {"Restart", u"Restart"_s, u"True"_s, checkBox("restartPeriodicallyCheckBox"), u"checked"_s,
     u"True"_s},
    {"DialTrue", u"Dial"_s, u"True"_s, checkBox("dialCheckBox"), u"checked"_s, u"True"_s},
    {"DialLowerCaseTrue", u"Dial"_s, u"true"_s, checkBox("dialCheckBox"), u"unchecked"_s,
     u"true"_s},
    {"DialFalse", u"Dial"_s, u"False"_s, checkBox("dialCheckBox"), u"unchecked"_s, u"False"_s},
    {"PlayFalse", u"Play"_s, u"False"_s, checkBox("playSoundCheckBox"), u"unchecked"_s, u"False"_s},
    {"PlayLowerCaseFalse", u"Play"_s, u"false"_s, checkBox("playSoundCheckBox"), u"checked"_s,
     u"false"_s},
    {"PlayTrue", u"Play"_s, u"True"_s, checkBox("playSoundCheckBox"), u"checked"_s, u"True"_s},
    // "Parallel Ping" is on only for "1" and never written back at start.
    {"ParallelPingOne", u"Parallel Ping"_s, u" 1 "_s, checkBox("parallelPingCheckBox"),
     u"checked"_s, u" 1 "_s},
    {"ParallelPingTrue", u"Parallel Ping"_s, u"True"_s, checkBox("parallelPingCheckBox"),
     u"unchecked"_s, u"True"_s},
    {"PingInterval", u"Ping Interval (ms)"_s, u"20"_s, pingInterval, u"20"_s, u"20"_s},
    {"PingIntervalNotANumber", u"Ping Interval (ms)"_s, u"fast"_s, pingInterval, u"1"_s, u"fast"_s},
    // On the options' "Notifications" page.
    {"MailServer", u"Mail Server"_s, u"smtps://mail.example.org"_s, fieldText("mailServerEdit"),
     u"smtps://mail.example.org"_s, u"smtps://mail.example.org"_s},
    {"MailPassword", u"Mail Password"_s, u"s3cret"_s, fieldText("mailPasswordEdit"), u"s3cret"_s,
     u"s3cret"_s},
    {"NotifyFalse", u"Notify"_s, u"False"_s, checkBox("notifyCheckBox"), u"unchecked"_s,
     u"False"_s},
    {"AlertmanagerUrl", u"Alertmanager URL"_s, u"http://am1:9093;http://am2:9093"_s,
     fieldText("alertmanagerUrlEdit"), u"http://am1:9093;http://am2:9093"_s,
     u"http://am1:9093;http://am2:9093"_s},
    {"RoomName", u"Room Name"_s, u"Cellar B"_s, fieldText("roomNameEdit"), u"Cellar B"_s,
     u"Cellar B"_s},
    {"VclDark", u"VCL"_s, u"1"_s, theme, u"unchecked / checked"_s, u"1"_s},
    {"VclOther", u"VCL"_s, u"2"_s, theme, u"checked / unchecked"_s, u"2"_s},
    {"VclNotANumber", u"VCL"_s, u"dark"_s, theme, u"checked / unchecked"_s, u"dark"_s},
    {"KeyCaseIgnored", u"check interval"_s, u"20"_s, checkInterval, u"20 / 20"_s, u"20"_s},
};

// Joins the window fixture with the table row; each row of the load table becomes one test.
class SettingsLoadTest : public MainWindowTest, public ::testing::WithParamInterface<LoadCase>
{
};

} // namespace

// Each run starts from a file holding one known key and one foreign key, then creates the window
// without showing it, since loading and the write-back happen at construction.
TEST_P(SettingsLoadTest, ControlShowsTheLoadedValueAndTheFileHoldsItInTheHandlersForm)
{
    // The row this instance runs with.
    const LoadCase& c = GetParam();
    // "Other Key" comes after the case's key, so the file can be checked for keeping both the
    // foreign key and the order of the two lines.
    writeSettings({u"[Settings]"_s, c.key + u'=' + c.stored, u"Other Key=kept"_s});

    // Creating the window reads settings.ini and writes back the keys whose handlers rewrite them;
    // nothing more has to happen for the checks below.
    const MainWindow& f = createForm();

    // The value the control shows after start-up.
    EXPECT_EQ(c.shown(f), c.expectedShown);
    // An empty optional would mean the key is missing from the file.
    EXPECT_EQ(storedValue(c.key), c.expectedStored);
    // Keys the program does not know stay in the file, in their place.
    EXPECT_EQ(storedValue(u"Other Key"_s), u"kept"_s);
    // The raw bytes let the check compare where the two keys sit, which the per-key values cannot
    // show.
    const QByteArray bytes = settingsBytes();
    // If the case's key were removed and appended again at write-back, its offset would come after
    // "Other Key=" and this check would fail.
    EXPECT_LT(bytes.indexOf(c.key.toUtf8() + '='), bytes.indexOf("Other Key="));
}

// The third argument names each instance after its row, so a failure reads as, for example,
// "Keys/SettingsLoadTest.ControlShowsTheLoadedValueAndTheFileHoldsItInTheHandlersForm/AlarmTemperatureHuge".
INSTANTIATE_TEST_SUITE_P(Keys, SettingsLoadTest, ::testing::ValuesIn(loadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every known key in one file, with a comment line, a section name in lower case, a foreign key
// and a second section that repeats "Timeout", so the handlers are checked together as well as one
// by one.
TEST_F(MainWindowTest, AllKeysAtOnceComeBackInTheirWrittenForms)
{
    // The leading comment line is not among the bytes expected below, while the section spelling,
    // the blank line and "[Elsewhere]" with its own "Timeout=99" are.
    writeSettings({u"; written by an older copy"_s,
                   u"[settings]"_s,
                   u"Alarm Temperature=abc"_s,
                   u"Check Interval=5"_s,
                   u"Timeout=4"_s,
                   u"Retry=2"_s,
                   u"Wait=3"_s,
                   u"Call Duration=0x10"_s,
                   u"Alarm Script=http://127.0.0.1/alarm.php"_s,
                   u"Modem Port=COM2"_s,
                   u"AC Devices=10.0.0.1;;10.0.0.3"_s,
                   u"Ping Devices=a;b;"_s,
                   u"AC Dial Numbers=;"_s,
                   u"Ping Dial Numbers=;;9"_s,
                   u"Mobile=true"_s,
                   u"SingleRoom=True"_s,
                   u"Restart=True"_s,
                   u"Dial=True"_s,
                   u"Play=False"_s,
                   u"VCL=1"_s,
                   u"Unknown=stays"_s,
                   u""_s,
                   u"[Elsewhere]"_s,
                   u"Timeout=99"_s});

    // Construction alone loads the file and writes it back.
    const MainWindow& f = createForm();

    // "abc" holds no whole number, so the initial 26 shows, while the file keeps "abc".
    EXPECT_EQ(control<SpinEdit>(f, "alarmTemperatureField")->text(), u"26"_s);
    // "5" is below the minimum, so 10 is both shown and written back.
    EXPECT_EQ(control<SpinEdit>(f, "checkIntervalField")->text(), u"10"_s);
    // The countdown label starts at the clamped interval, not at the 5 found in the file.
    EXPECT_EQ(control<QLabel>(f, "countdownLabel")->text(), u"10"_s);
    // The countdown value itself agrees with its label.
    EXPECT_EQ(f.countdown(), 10);
    // 4 comes from [settings]; "Timeout=99" in [Elsewhere] is not loaded.
    EXPECT_EQ(control<QLineEdit>(f, "connectionTimeoutEdit")->text(), u"4"_s);
    EXPECT_EQ(control<QLineEdit>(f, "retryEdit")->text(), u"2"_s);
    EXPECT_EQ(control<QLineEdit>(f, "retryWaitEdit")->text(), u"3"_s);
    // Wait=3 in seconds gives 3000 milliseconds.
    EXPECT_EQ(f.settings().retryWaitMs(), 3000);
    // "0x10" is read as hexadecimal 16 and written back as "16", as "0x1E" gives 30 in the load
    // table.
    EXPECT_EQ(control<SpinEdit>(f, "callDurationField")->text(), u"16"_s);
    // A web address is taken as the alarm script as it stands.
    EXPECT_EQ(control<QLineEdit>(f, "alarmScriptEdit")->text(), u"http://127.0.0.1/alarm.php"_s);
    // COM2 is one of the listed ports, so it is selected among the items.
    EXPECT_EQ(control<QComboBox>(f, "modemPortBox")->currentText(), u"COM2"_s);
    // An empty line in the middle of a list is kept, on screen and in the file.
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "unitAddressesEdit")),
                ElementsAre(u"10.0.0.1"_s, u""_s, u"10.0.0.3"_s));
    // "a;b;" ends in a separator, which adds no empty last line; the file gets "a;b".
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "pingHostsEdit")),
                ElementsAre(u"a"_s, u"b"_s));
    // A lone ";" shows as one empty line, while the file gets an empty value.
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "unitDialListEdit")), ElementsAre(u""_s));
    // ";;9" shows three lines with two empty ones in front, but the file keeps only "9".
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "pingDialListEdit")),
                ElementsAre(u""_s, u""_s, u"9"_s));
    // Only "True" with its capital turns the mobile box on; "true" leaves it off and stays "true"
    // in the file.
    EXPECT_FALSE(control<QCheckBox>(f, "mobileIdCheckBox")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(f, "singleRoomCheckBox")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(f, "restartPeriodicallyCheckBox")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(f, "dialCheckBox")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(f, "playSoundCheckBox")->isChecked());
    // VCL=1 picks the dark theme, both on the radio buttons and as theme index 1.
    EXPECT_TRUE(control<QRadioButton>(f, "darkThemeButton")->isChecked());
    EXPECT_EQ(f.themeIndex, 1);

    // The file keeps its section spelling, key order and foreign keys; each value is in the
    // form its handler writes.
    EXPECT_EQ(settingsBytes(), QByteArray("\xEF\xBB\xBF"
                                          "[settings]\r\n"
                                          "Alarm Temperature=abc\r\n"
                                          "Check Interval=10\r\n"
                                          "Timeout=4\r\n"
                                          "Retry=2\r\n"
                                          "Wait=3\r\n"
                                          "Call Duration=16\r\n"
                                          "Alarm Script=http://127.0.0.1/alarm.php\r\n"
                                          "Modem Port=COM2\r\n"
                                          "AC Devices=10.0.0.1;;10.0.0.3\r\n"
                                          "Ping Devices=a;b\r\n"
                                          "AC Dial Numbers=\r\n"
                                          "Ping Dial Numbers=9\r\n"
                                          "Mobile=true\r\n"
                                          "SingleRoom=True\r\n"
                                          "Restart=True\r\n"
                                          "Dial=True\r\n"
                                          "Play=False\r\n"
                                          "VCL=1\r\n"
                                          "Unknown=stays\r\n"
                                          "\r\n"
                                          "[Elsewhere]\r\n"
                                          "Timeout=99\r\n"
                                          "\r\n"));
}

// Keys that only exist under another section must not count, and start-up must not add a
// [Settings] section on its own.
TEST_F(MainWindowTest, KeysOutsideTheSettingsSectionAreNotLoadedAndTheFileIsLeftAlone)
{
    // The same key names as in [Settings], but under [Other].
    writeSettings({u"[Other]"_s, u"Timeout=9"_s, u"Check Interval=20"_s});
    // Taken before the window is created, to compare with what start-up leaves.
    const QByteArray before = settingsBytes();

    const MainWindow& f = createForm();

    // The initial time-out of 1, not the 9 from [Other].
    EXPECT_EQ(control<QLineEdit>(f, "connectionTimeoutEdit")->text(), u"1"_s);
    // The initial interval of 600, not the 20 from [Other].
    EXPECT_EQ(control<SpinEdit>(f, "checkIntervalField")->text(), u"600"_s);
    // Byte for byte the same: no section, key or byte order mark is added when nothing was loaded.
    EXPECT_EQ(settingsBytes(), before);
}

// ---- changes made as a user makes them ----

namespace {

// Ctrl+A selects the whole field, so the first typed key replaces it; each key then passes the
// field's own key handling, with any validator, as a user's typing would, where setText would
// bypass it.
void replaceText(QWidget* field, const QString& text)
{
    // Key clicks go to the widget passed in, but the field must own the focus for focus-out
    // handling to run later when focus moves elsewhere.
    field->setFocus();
    // Selects all the text so typing starts from a replaced field rather than appended text.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // Typed one key at a time; a key the field refuses leaves its text as it was.
    QTest::keyClicks(field, text);
}

// Types lines into a list control, replacing its content; "\n" presses Return.
void typeLines(QPlainTextEdit* memo, const QString& text)
{
    // Focus first, so Ctrl+A and Delete act on this list.
    memo->setFocus();
    // Select all and then Delete empty the list, so an empty "text" leaves it with no lines at
    // all.
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    // Deletes the selected content; an already empty list stays empty.
    QTest::keyClick(memo, Qt::Key_Delete);
    for (const QChar c : text) {
        // Each "\n" becomes a Return key, which starts a new line, as the Enter key does.
        if (c == u'\n') {
            QTest::keyClick(memo, Qt::Key_Return);
        } else if (c.unicode() < 0x80) {
            // ASCII characters have key codes QTest can send.
            QTest::keyClicks(memo, QString(c));
        } else {
            // QTest knows key codes for ASCII only; a key without code still types its text.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            // The release is sent as well, so the pair looks like one whole keystroke.
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            // sendEvent delivers at once, before the next character is handled, which keeps the
            // characters in order.
            QApplication::sendEvent(memo, &press);
            // Delivered right after the press, like the release QTest sends for an ASCII key.
            QApplication::sendEvent(memo, &release);
        }
    }
}

// One user action and the value the action should leave under the given key in settings.ini.
struct ChangeCase
{
    // Names the test instance and is all PrintTo shows.
    const char* name;
    // Runs on a shown window that has no settings file yet.
    std::function<void(MainWindow&)> change;
    // The key looked up in the file after the change.
    QString key;
    // The exact text expected after the key's "=".
    QString expectedStored;
};

// Prints only the case name, since the stored lambda has no readable form.
void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Values here follow from the initial ones: the Up key on the alarm temperature goes from 26 to
// 27, the Down key on the check interval from 600 to 599, and a typed 5 is raised to the minimum
// of 10.
const ChangeCase changeCases[] = {
    {"AlarmTemperatureTyped",
     [](MainWindow& f) { replaceText(control<SpinEdit>(f, "alarmTemperatureField"), u"31"_s); },
     u"Alarm Temperature"_s, u"31"_s},
    {"AlarmTemperatureArrowUp",
     [](MainWindow& f) {
         // One arrow step up from the initial 26.
         QTest::keyClick(control<SpinEdit>(f, "alarmTemperatureField"), Qt::Key_Up);
     },
     u"Alarm Temperature"_s, u"27"_s},
    {"AlarmTemperatureNegative",
     [](MainWindow& f) { replaceText(control<SpinEdit>(f, "alarmTemperatureField"), u"-4"_s); },
     u"Alarm Temperature"_s, u"-4"_s},
    {"CheckIntervalBelowMinimum",
     [](MainWindow& f) { replaceText(control<SpinEdit>(f, "checkIntervalField"), u"5"_s); },
     u"Check Interval"_s, u"10"_s},
    {"CheckIntervalArrowDown",
     [](MainWindow& f) {
         // One step down from the initial 600.
         QTest::keyClick(control<SpinEdit>(f, "checkIntervalField"), Qt::Key_Down);
     },
     u"Check Interval"_s, u"599"_s},
    {"Timeout",
     [](MainWindow& f) { replaceText(control<QLineEdit>(f, "connectionTimeoutEdit"), u"15"_s); },
     u"Timeout"_s, u"15"_s},
    {"Retry", [](MainWindow& f) { replaceText(control<QLineEdit>(f, "retryEdit"), u"4"_s); },
     u"Retry"_s, u"4"_s},
    {"Wait", [](MainWindow& f) { replaceText(control<QLineEdit>(f, "retryWaitEdit"), u"9"_s); },
     u"Wait"_s, u"9"_s},
    {"CallDuration",
     [](MainWindow& f) { replaceText(control<SpinEdit>(f, "callDurationField"), u"45"_s); },
     u"Call Duration"_s, u"45"_s},
    {"AlarmScript",
     [](MainWindow& f) {
         // replaceText works on any widget that takes keys, here a plain line edit.
         replaceText(control<QLineEdit>(f, "alarmScriptEdit"), u"/opt/alarm.sh"_s);
     },
     u"Alarm Script"_s, u"/opt/alarm.sh"_s},
    {"ModemPortChosen",
     [](MainWindow& f) { QTest::keyClick(control<QComboBox>(f, "modemPortBox"), Qt::Key_Down); },
     u"Modem Port"_s, u"COM2"_s},
    {"ModemPortTyped",
     [](MainWindow& f) { replaceText(control<QComboBox>(f, "modemPortBox"), u"/dev/ttyACM0"_s); },
     u"Modem Port"_s, u"/dev/ttyACM0"_s},
    {"ListEmptyMiddleLine",
     [](MainWindow& f) { typeLines(control<QPlainTextEdit>(f, "unitAddressesEdit"), u"a\n\nc"_s); },
     u"AC Devices"_s, u"a;;c"_s},
    {"ListLeadingEmptyLines",
     [](MainWindow& f) { typeLines(control<QPlainTextEdit>(f, "pingHostsEdit"), u"\n\nb"_s); },
     u"Ping Devices"_s, u"b"_s},
    {"ListTrailingEmptyLine",
     [](MainWindow& f) {
         // "1\n2\n\n" ends in empty lines and stores "1;2;" with one trailing separator, unlike
         // "\n\nb", whose leading empty lines are dropped and store "b".
         typeLines(control<QPlainTextEdit>(f, "unitDialListEdit"), u"1\n2\n\n"_s);
     },
     u"AC Dial Numbers"_s, u"1;2;"_s},
    {"ListSeparatorInLine",
     [](MainWindow& f) { typeLines(control<QPlainTextEdit>(f, "pingDialListEdit"), u"1;2\n3"_s); },
     u"Ping Dial Numbers"_s, u"1;2;3"_s},
    {"ListEmptied",
     [](MainWindow& f) { typeLines(control<QPlainTextEdit>(f, "pingHostsEdit"), QString()); },
     u"Ping Devices"_s, u""_s},
    {"SingleRoom", [](MainWindow& f) { clickButton(control<QCheckBox>(f, "singleRoomCheckBox")); },
     u"SingleRoom"_s, u"True"_s},
    {"Restart",
     [](MainWindow& f) { clickButton(control<QCheckBox>(f, "restartPeriodicallyCheckBox")); },
     u"Restart"_s, u"True"_s},
    {"Dial", [](MainWindow& f) { clickButton(control<QCheckBox>(f, "dialCheckBox")); }, u"Dial"_s,
     u"True"_s},
    {"Play", [](MainWindow& f) { clickButton(control<QCheckBox>(f, "playSoundCheckBox")); },
     u"Play"_s, u"False"_s},
    // The mobile check box is hidden; only the program itself sets it.
    {"Mobile", [](MainWindow& f) { control<QCheckBox>(f, "mobileIdCheckBox")->setChecked(true); },
     u"Mobile"_s, u"True"_s},
    {"Dark", [](MainWindow& f) { clickButton(control<QRadioButton>(f, "darkThemeButton")); },
     u"VCL"_s, u"1"_s},
    // On the options' "Ping Settings" page.
    {"ParallelPing",
     [](MainWindow& f) {
         // Index 2 is the "Ping Settings" page, so the check box is on the page in view when the
         // click reaches it.
         control<QTabWidget>(f, "dialSettingsTabs")->setCurrentIndex(2);
         // The box starts unchecked, so one click turns it on and "1" is written.
         clickButton(control<QCheckBox>(f, "parallelPingCheckBox"));
     },
     u"Parallel Ping"_s, u"1"_s},
    {"PingInterval",
     [](MainWindow& f) {
         // The ping interval field also lives on the "Ping Settings" page.
         control<QTabWidget>(f, "dialSettingsTabs")->setCurrentIndex(2);
         // Typing "25" replaces the initial 1.
         replaceText(control<QLineEdit>(f, "pingIntervalEdit"), u"25"_s);
     },
     u"Ping Interval (ms)"_s, u"25"_s},
    // On the options' "Notifications" page.
    {"MailServer",
     [](MainWindow& f) {
         // Index 1 is the "Notifications" page.
         control<QTabWidget>(f, "dialSettingsTabs")->setCurrentIndex(1);
         // The mail server is kept as typed, scheme and port included.
         replaceText(control<QLineEdit>(f, "mailServerEdit"), u"smtp://mail.lan:587"_s);
     },
     u"Mail Server"_s, u"smtp://mail.lan:587"_s},
    {"MailPassword",
     [](MainWindow& f) {
         // The password field sits on the "Notifications" page as well.
         control<QTabWidget>(f, "dialSettingsTabs")->setCurrentIndex(1);
         // A ";" in a single-line field is stored as it is; only the list controls treat ";" as a
         // separator.
         replaceText(control<QLineEdit>(f, "mailPasswordEdit"), u"pa;ss"_s);
     },
     u"Mail Password"_s, u"pa;ss"_s},
    {"Notify",
     [](MainWindow& f) {
         // Brings the "Notifications" page forward before the click.
         control<QTabWidget>(f, "dialSettingsTabs")->setCurrentIndex(1);
         // Notifications start checked, so one click stores "False".
         clickButton(control<QCheckBox>(f, "notifyCheckBox"));
     },
     u"Notify"_s, u"False"_s},
    {"AlertmanagerUrl",
     [](MainWindow& f) {
         // The Alertmanager field sits on the "Notifications" page too.
         control<QTabWidget>(f, "dialSettingsTabs")->setCurrentIndex(1);
         // A single address, stored as typed.
         replaceText(control<QLineEdit>(f, "alertmanagerUrlEdit"), u"http://127.0.0.1:9093"_s);
     },
     u"Alertmanager URL"_s, u"http://127.0.0.1:9093"_s},
    {"RoomName",
     [](MainWindow& f) {
         // The room name is on the "Notifications" page.
         control<QTabWidget>(f, "dialSettingsTabs")->setCurrentIndex(1);
         // A blank inside the name is kept.
         replaceText(control<QLineEdit>(f, "roomNameEdit"), u"Cellar B"_s);
     },
     u"Room Name"_s, u"Cellar B"_s},
};

// Joins the window fixture with one change case per test.
class SettingsChangeTest : public MainWindowTest, public ::testing::WithParamInterface<ChangeCase>
{
};

} // namespace

// "At once" means right after the action's events return: the value is read back from the file
// with no wait in between.
TEST_P(SettingsChangeTest, ChangeIsInTheFileAtOnce)
{
    // The case this instance runs with.
    const ChangeCase& c = GetParam();
    // The window is created and shown with no settings file present.
    MainWindow& f = createForm();
    // Shown, so focus and key events act on the controls as they would for a user.
    showForm();
    // With no file yet, the key checked below can only come from the change itself, never from
    // start-up.
    ASSERT_FALSE(settingsExist());

    // The user action, through keys, clicks or a tab change.
    c.change(f);

    // Compares the exact stored text, so a value written in another form fails.
    EXPECT_EQ(storedValue(c.key), c.expectedStored);
}

INSTANTIATE_TEST_SUITE_P(Controls, SettingsChangeTest, ::testing::ValuesIn(changeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- number fields ----

namespace {

// One line typed into a number field and the text the field is left holding.
struct TypingCase
{
    // The instance name and the only thing PrintTo shows.
    const char* name;
    // The object name of a SpinEdit or a QLineEdit; the test reads the text of either kind.
    const char* field;
    QString typed;    // typed after selecting the whole field
    QString expected; // what the field holds then
};

void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << c.name;
}

// One test per typing case.
class NumberFieldTypingTest : public MainWindowTest,
                              public ::testing::WithParamInterface<TypingCase>
{
};

// Worked examples: "3-1" gives "31" because a minus is refused inside the number; "1.5" gives "15"
// because the point is refused; "hot" leaves the selected "26" in place; "99999999999" stops at
// nine digits.
const TypingCase typingCases[] = {
    {"AlarmTemperatureWord", "alarmTemperatureField", u"hot"_s, u"26"_s},
    {"AlarmTemperatureNegative", "alarmTemperatureField", u"-12"_s, u"-12"_s},
    {"AlarmTemperatureMinusInside", "alarmTemperatureField", u"3-1"_s, u"31"_s},
    {"AlarmTemperatureBeyondTheSetting", "alarmTemperatureField", u"99999999999"_s, u"999999999"_s},
    {"CheckIntervalLetters", "checkIntervalField", u"5x0"_s, u"50"_s},
    {"CheckIntervalNoMinus", "checkIntervalField", u"-60"_s, u"60"_s},
    {"CheckIntervalAboveItsMaximum", "checkIntervalField", u"9999999999"_s, u"999999999"_s},
    {"TimeoutUnit", "connectionTimeoutEdit", u"2s"_s, u"2"_s},
    {"TimeoutDecimal", "connectionTimeoutEdit", u"1.5"_s, u"15"_s},
    {"RetryNoMinus", "retryEdit", u"-1"_s, u"1"_s},
    {"RetryBlank", "retryEdit", u" 3"_s, u"3"_s},
    {"WaitWord", "retryWaitEdit", u"one"_s, u"1"_s},
    {"CallDurationNoMinus", "callDurationField", u"-30"_s, u"30"_s},
    {"PingIntervalUnit", "pingIntervalEdit", u"5ms"_s, u"5"_s},
    {"PingIntervalNoMinus", "pingIntervalEdit", u"-2"_s, u"2"_s},
};

} // namespace

// Each number field takes, while typing, only what its setting can hold, as a spin field does:
// a key that would make the text no number is refused and the text stays as it was.
TEST_P(NumberFieldTypingTest, RefusesWhatItsSettingCannotHold)
{
    // The case this instance runs with.
    const TypingCase& c = GetParam();
    // A fresh window, so each field starts from its initial value.
    MainWindow& f = createForm();
    // Shown, so the field can take focus and keys.
    showForm();
    // Looked up as a plain QWidget so one case table covers both kinds of number field.
    QWidget* field = control<QWidget>(f, c.field);

    // Every key passes the field's checks one at a time, so refused keys drop out of the middle of
    // the text.
    replaceText(field, c.typed);

    // qobject_cast picks the kind; the static_cast after it only runs on a widget already known to
    // be a SpinEdit.
    const QString text = qobject_cast<SpinEdit*>(field) ? static_cast<SpinEdit*>(field)->text()
                                                        : static_cast<QLineEdit*>(field)->text();
    // The text after typing, not the stored setting.
    EXPECT_EQ(text, c.expected);
}

// Instances are named after the typing cases.
INSTANTIATE_TEST_SUITE_P(Fields, NumberFieldTypingTest, ::testing::ValuesIn(typingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pasted text is kept when it is a number (blanks and a line break around it dropped) and
// refused otherwise.
TEST_F(MainWindowTest, PastingIntoANumberFieldKeepsOnlyANumber)
{
    // Created and shown so the fields can take focus and key strokes.
    MainWindow& f = createForm();
    showForm();
    // A plain line edit number field.
    auto* timeout = control<QLineEdit>(f, "connectionTimeoutEdit");
    // A spin number field, which also takes a minus.
    auto* alarmTemperature = control<SpinEdit>(f, "alarmTemperatureField");
    // Puts the text on the system clipboard, selects the whole field and pastes with Ctrl+V, so
    // the paste replaces the field's content as a user's would.
    const auto paste = [](QWidget* field, const QString& text) {
        QApplication::clipboard()->setText(text);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    };

    // The blank in front and the line break after are dropped, leaving "15".
    paste(timeout, u" 15\n"_s);
    EXPECT_EQ(timeout->text(), u"15"_s);
    // An accepted paste is stored at once, like typing.
    EXPECT_EQ(storedValue(u"Timeout"_s), u"15"_s);
    // "15 seconds" is no number, so the whole paste is refused and "15" stays.
    paste(timeout, u"15 seconds"_s);
    EXPECT_EQ(timeout->text(), u"15"_s);
    // The alarm temperature takes a negative paste.
    paste(alarmTemperature, u"-3"_s);
    EXPECT_EQ(alarmTemperature->text(), u"-3"_s);
    // "hot" is refused and the field keeps "-3".
    paste(alarmTemperature, u"hot"_s);
    EXPECT_EQ(alarmTemperature->text(), u"-3"_s);
    // The refused paste wrote nothing over the earlier "-3".
    EXPECT_EQ(storedValue(u"Alarm Temperature"_s), u"-3"_s);
}

// A number field emptied (or left with a lone minus) is no value: the setting keeps its last
// number, and the field shows it again when the user leaves it.
TEST_F(MainWindowTest, NumberFieldLeftWithoutANumberShowsItsSettingAgain)
{
    // Created and shown so focus changes reach the fields.
    MainWindow& f = createForm();
    showForm();
    // A plain line edit number field.
    auto* timeout = control<QLineEdit>(f, "connectionTimeoutEdit");
    // A spin number field that takes a minus.
    auto* alarmTemperature = control<SpinEdit>(f, "alarmTemperatureField");
    // Writes Timeout=7, which creates the file.
    replaceText(timeout, u"7"_s);
    // A lone minus is accepted while typing, as the start of a negative number.
    replaceText(alarmTemperature, u"-"_s);
    // The field keeps the minus while it has the focus.
    EXPECT_EQ(alarmTemperature->text(), u"-"_s);
    // The setting still holds the initial 26.
    EXPECT_EQ(f.settings().text(SettingId::AlarmTemperature), u"26"_s);
    // The file already exists from the time-out's write, but holds no alarm temperature: the lone
    // minus wrote nothing.
    EXPECT_EQ(storedValue(u"Alarm Temperature"_s), std::nullopt);

    // Moving the focus ends editing of the alarm temperature field.
    timeout->setFocus(); // leaves the alarm temperature
    QTest::keyClick(timeout, Qt::Key_A, Qt::ControlModifier);
    // Empties the time-out field.
    QTest::keyClick(timeout, Qt::Key_Delete);
    EXPECT_EQ(timeout->text(), QString());
    // An empty field is no value, so the time-out setting keeps 7.
    EXPECT_EQ(f.settings().text(SettingId::Timeout), u"7"_s);
    // Focus leaves the time-out, so that field too shows its setting again.
    control<QLineEdit>(f, "retryEdit")->setFocus(); // leaves the time-out

    // The field leaving focus showed the setting again, 26 in place of "-".
    EXPECT_EQ(alarmTemperature->text(), u"26"_s);
    // The emptied time-out shows 7 once more.
    EXPECT_EQ(timeout->text(), u"7"_s);
    // The file still holds the last number stored, 7.
    EXPECT_EQ(storedValue(u"Timeout"_s), u"7"_s);
}

// A hand-edited file whose number keys hold no whole number: each is said in red at start
// (key, text found, value used), the field shows and the checks use the initial value, and the
// file keeps what the user wrote until the field is changed.
TEST_F(MainWindowTest, NumberKeysWithoutANumberAreSaidAndNotActedOn)
{
    // Six number keys with no whole number: "1.5" is a decimal and "Wait=" is empty.
    writeSettings({u"[Settings]"_s, u"Alarm Temperature=hot"_s, u"Check Interval=soon"_s,
                   u"Timeout=1.5"_s, u"Retry=three"_s, u"Wait="_s, u"Call Duration=long"_s});
    // Taken so the file can be shown to be untouched by start-up.
    const QByteArray before = settingsBytes();

    // Not shown yet: the console lines are written during construction.
    MainWindow& f = createForm();

    // (The console's first line is the empty one it starts with.)
    EXPECT_THAT(colouredConsole(f.console()).mid(1),
                ElementsAre(u"{R}> Setting \"Alarm Temperature\" holds \"hot\", which is not a "
                            "whole number: 26 is used instead"_s,
                            u"{R}> Setting \"Check Interval\" holds \"soon\", which is not a "
                            "whole number: 600 is used instead"_s,
                            u"{R}> Setting \"Timeout\" holds \"1.5\", which is not a whole "
                            "number: 1 is used instead"_s,
                            u"{R}> Setting \"Retry\" holds \"three\", which is not a whole "
                            "number: 1 is used instead"_s,
                            u"{R}> Setting \"Wait\" holds \"\", which is not a whole number: 1 "
                            "is used instead"_s,
                            u"{R}> Setting \"Call Duration\" holds \"long\", which is not a "
                            "whole number: 30 is used instead"_s));
    // The initial 26 shows in place of "hot".
    EXPECT_EQ(control<SpinEdit>(f, "alarmTemperatureField")->text(), u"26"_s);
    // The countdown runs from the initial 600, not from "soon".
    EXPECT_EQ(f.countdown(), 600);
    // "Wait=" falls back to the initial one second, that is 1000 ms.
    EXPECT_EQ(f.settings().retryWaitMs(), 1000);
    // Not one key is rewritten, so the user's texts all stay as written.
    EXPECT_EQ(settingsBytes(), before);

    // Changing the field stores it as usual.
    showForm();
    // Typing a number replaces the "hot" in the file.
    replaceText(control<SpinEdit>(f, "alarmTemperatureField"), u"28"_s);
    // The changed key is now in its numeric form.
    EXPECT_EQ(storedValue(u"Alarm Temperature"_s), u"28"_s);
    // The other keys keep the text the user wrote; one change rewrites only its own key.
    EXPECT_EQ(storedValue(u"Retry"_s), u"three"_s);
}

// With no file, the first change creates it, and later changes add their keys in the order they
// first occur.
TEST_F(MainWindowTest, FirstWritesCreateTheFileInTheirOrderByteForByte)
{
    // Starts without a settings file.
    MainWindow& f = createForm();
    // Shown, so clicks and keys reach the controls.
    showForm();

    // The first write makes the whole file: a UTF-8 byte order mark, the section, the key and a
    // closing blank line, all with CRLF line ends.
    clickButton(control<QCheckBox>(f, "singleRoomCheckBox"));
    // The exact bytes of a file created by a single change.
    EXPECT_EQ(settingsBytes(), QByteArray("\xEF\xBB\xBF[Settings]\r\nSingleRoom=True\r\n\r\n"));

    // A new key goes after the ones already in the file.
    replaceText(control<QLineEdit>(f, "connectionTimeoutEdit"), u"7"_s);
    // A second click on the same box rewrites "SingleRoom" in its first place, now "False".
    clickButton(control<QCheckBox>(f, "singleRoomCheckBox"));
    // "ü" is not ASCII and is typed through a key event carrying only its text.
    typeLines(control<QPlainTextEdit>(f, "unitAddressesEdit"), u"10.0.0.1\nSchrank Süd"_s);

    // The literal is split after "\xC3\xBC" because a hex escape takes every hex digit after it,
    // and "d" would otherwise join the escape.
    EXPECT_EQ(settingsBytes(), QByteArray("\xEF\xBB\xBF[Settings]\r\n"
                                          "SingleRoom=False\r\n"
                                          "Timeout=7\r\n"
                                          "AC Devices=10.0.0.1;Schrank S\xC3\xBC"
                                          "d\r\n"
                                          "\r\n"));
}

// A second window is created after the first has stored its changes, so the values it shows come
// from the file alone.
TEST_F(MainWindowTest, ChangedValuesComeBackAfterARestart)
{
    // Starts with no file.
    MainWindow& first = createForm();
    // Shown so the typing reaches the controls.
    showForm();
    // Three lines with an empty middle one, stored "a;;c".
    typeLines(control<QPlainTextEdit>(first, "unitAddressesEdit"), u"a\n\nc"_s);
    // Stored as "1;2;3": the ";" typed inside the first line is kept in the file as a separator.
    typeLines(control<QPlainTextEdit>(first, "pingDialListEdit"), u"1;2\n3"_s);
    // Typing 5 stores the minimum, 10.
    replaceText(control<SpinEdit>(first, "checkIntervalField"), u"5"_s);
    // Play starts on, so one click stores "False".
    clickButton(control<QCheckBox>(first, "playSoundCheckBox"));

    // A second window that reads the file the first one wrote.
    const MainWindow& second = createForm();

    // The empty middle line comes back.
    EXPECT_THAT(listLines(control<QPlainTextEdit>(second, "unitAddressesEdit")),
                ElementsAre(u"a"_s, u""_s, u"c"_s));
    // A ";" typed inside a line splits it at the next start.
    EXPECT_THAT(listLines(control<QPlainTextEdit>(second, "pingDialListEdit")),
                ElementsAre(u"1"_s, u"2"_s, u"3"_s));
    // The clamped 10, not the 5 that was typed.
    EXPECT_EQ(control<SpinEdit>(second, "checkIntervalField")->text(), u"10"_s);
    // The countdown of the restarted window starts from the stored 10.
    EXPECT_EQ(control<QLabel>(second, "countdownLabel")->text(), u"10"_s);
    // The click that turned play off survives the restart.
    EXPECT_FALSE(control<QCheckBox>(second, "playSoundCheckBox")->isChecked());
}

// ---- no settings file ----

TEST_F(MainWindowTest, WithoutAFileEveryControlHasItsInitialValueAndNoFileIsWritten)
{
    // Starts with no settings file.
    MainWindow& f = createForm();
    // Shown, so visibility and size can be checked.
    showForm();
    // Lets the pending start-up events run before the window is checked for being minimised and
    // for its size.
    QTest::qWait(20); // the one-shot minimise timer and the first layout run

    // Reads a label's or a button's caption; any other object, or none, gives a text naming the
    // control, which fails the comparison and says which name was wrong.
    const auto text = [&f](const char* name) {
        // Looked up as a QObject so labels and buttons share one table.
        const QObject* o = f.findChild<QObject*>(QLatin1String(name));
        // A label's caption.
        if (const auto* l = qobject_cast<const QLabel*>(o))
            return l->text();
        // A button's caption; check boxes and radio buttons are buttons too.
        if (const auto* b = qobject_cast<const QAbstractButton*>(o))
            return b->text();
        // No caption exists, so the returned text names the control in the failure.
        return u"<no label or button %1>"_s.arg(QLatin1String(name));
    };
    // Every caption the window shows at start, the countdown label's "0" and the empty hint labels
    // included.
    const std::pair<const char*, QString> captions[] = {
        {"unitAddressesLabel", u"Air Conditioner IP List:"_s},
        {"discoverUnitsButton", u"Discover Local Devices"_s},
        {"singleRoomCheckBox", u"Single Room"_s},
        {"alarmTemperatureLabel", u"Alarm Temperature (°C):"_s},
        {"unitDialListLabel", u"Dial List:"_s},
        {"pingHostsLabel", u"Ping Hostname List:"_s},
        {"discoverHostsButton", u"Discover Local Devices"_s},
        {"pingDialListLabel", u"Dial List:"_s},
        {"checkIntervalLabel", u"Check Interval (s):"_s},
        {"countdownLabel", u"0"_s},
        {"connectionTimeoutLabel", u"Connection Timeout (s):"_s},
        {"retryLabel", u"Retry on Failure:"_s},
        {"retryWaitLabel", u"Wait before Retry (s):"_s},
        {"alarmScriptLabel", u"Alarm Script:"_s},
        {"autoStartLabel", u"Auto-start:"_s},
        {"autoStartCheckBox", u"Enabled"_s},
        {"mobileIdLabel", u"Public Mobile ID:"_s},
        {"mobileIdCheckBox", u"Enabled"_s},
        {"dialCheckBox", u"Dial Fax/Modem"_s},
        {"modemPortLabel", u"Modem Port:"_s},
        {"callDurationLabel", u"Call Duration (s):"_s},
        {"playSoundCheckBox", u"Play alarm.wav"_s},
        {"restartPeriodicallyCheckBox", u"Restart Periodically"_s},
        {"mailServerLabel", u"Mail Server:"_s},
        {"mailFromLabel", u"Mail From:"_s},
        {"mailToLabel", u"Mail To:"_s},
        {"mailUserLabel", u"Mail User:"_s},
        {"mailPasswordLabel", u"Mail Password:"_s},
        {"mailTestButton", u"Test"_s},
        {"notifyCheckBox", u"Desktop Notification"_s},
        {"alertmanagerUrlLabel", u"Alertmanager URL:"_s},
        {"roomNameLabel", u"Room Name:"_s},
        {"themeLabel", u"Theme:"_s},
        {"classicThemeButton", u"Classic"_s},
        {"darkThemeButton", u"Dark"_s},
        {"manualCheckButton", u"Manual Check"_s},
        {"showLogsButton", u"Show Logs..."_s},
        {"sendFeedbackButton", u"Send Feedback..."_s},
        {"aboutButton", u"About..."_s},
        {"helpButton", u"Help..."_s},
        {"hintTitleLabel", u""_s},
        {"hintTextLabel", u""_s},
    };
    // One failure per wrong caption, each naming its control.
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(text(name), caption) << name;

    // The window title.
    EXPECT_EQ(f.windowTitle(), u"ZUNBRIK - Tocsinel"_s);
    // The air-conditioner list starts empty.
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "unitAddressesEdit")), IsEmpty());
    const QStringList pingDevices = listLines(control<QPlainTextEdit>(f, "pingHostsEdit"));
    // The ping list starts with three lines; the first is only checked for not being empty.
    ASSERT_EQ(pingDevices.size(), 3);
    EXPECT_FALSE(pingDevices[0].isEmpty());
    EXPECT_EQ(pingDevices[1], u"8.8.8.8"_s);
    EXPECT_EQ(pingDevices[2], u"8.8.4.4"_s);
    // Three sample dial numbers for the air conditioners.
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "unitDialListEdit")),
                ElementsAre(u"05001111111"_s, u"05002222222"_s, u"05003333333"_s));
    // Three sample dial numbers for the pings.
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "pingDialListEdit")),
                ElementsAre(u"06001111111"_s, u"06002222222"_s, u"06003333333"_s));
    // The alarm temperature starts at 26.
    EXPECT_EQ(control<SpinEdit>(f, "alarmTemperatureField")->text(), u"26"_s);
    EXPECT_EQ(control<SpinEdit>(f, "checkIntervalField")->text(), u"600"_s);
    // The countdown starts at the full interval of 600.
    EXPECT_EQ(f.countdown(), 600);
    // Time-out, retry and wait all start at 1.
    EXPECT_EQ(control<QLineEdit>(f, "connectionTimeoutEdit")->text(), u"1"_s);
    EXPECT_EQ(control<QLineEdit>(f, "retryEdit")->text(), u"1"_s);
    EXPECT_EQ(control<QLineEdit>(f, "retryWaitEdit")->text(), u"1"_s);
    // One second of wait before a retry is 1000 ms.
    EXPECT_EQ(f.settings().retryWaitMs(), 1000);
    // The initial alarm script is an address, checked in its parts below.
    const QString scriptShown = control<QLineEdit>(f, "alarmScriptEdit")->text();
    EXPECT_TRUE(scriptShown.startsWith(u"http://"_s));
    EXPECT_TRUE(scriptShown.endsWith(u"/email.php"_s));
    // The example script address must never reach a real host: a name under ".invalid"
    // never resolves. The control and the key table agree on it.
    const QUrl script(scriptShown);
    EXPECT_EQ(script.scheme(), u"http"_s);
    EXPECT_TRUE(script.host().endsWith(u".invalid"_s)) << script.host().toStdString();
    EXPECT_EQ(script.path(), u"/email.php"_s);
    // The field's text equals the key table's initial value, so the window and the table cannot
    // drift apart.
    EXPECT_EQ(SettingValue(scriptShown), settingKey(SettingId::AlarmScript).initial);
    // The call duration starts at 30.
    EXPECT_EQ(control<SpinEdit>(f, "callDurationField")->text(), u"30"_s);
    // The modem port box starts at COM1 and is editable, so a port outside its items can be typed.
    const QComboBox* modemPorts = control<QComboBox>(f, "modemPortBox");
    EXPECT_EQ(modemPorts->currentText(), u"COM1"_s);
    EXPECT_TRUE(modemPorts->isEditable());
    // Collects every item to compare the whole list at once.
    QStringList items;
    for (int i = 0; i < modemPorts->count(); ++i)
        items << modemPorts->itemText(i);
    // Nine ports, COM1 to COM9, in order.
    EXPECT_EQ(items, (QStringList{u"COM1"_s, u"COM2"_s, u"COM3"_s, u"COM4"_s, u"COM5"_s, u"COM6"_s,
                                  u"COM7"_s, u"COM8"_s, u"COM9"_s}));
    // Three option pages, with the first one shown at start.
    EXPECT_EQ(control<QTabWidget>(f, "dialSettingsTabs")->count(), 3);
    EXPECT_EQ(control<QTabWidget>(f, "dialSettingsTabs")->tabText(0), u"Dial Settings"_s);
    EXPECT_EQ(control<QTabWidget>(f, "dialSettingsTabs")->currentIndex(), 0);
    EXPECT_EQ(control<QTabWidget>(f, "dialSettingsTabs")->tabText(1), u"Notifications"_s);
    EXPECT_EQ(control<QTabWidget>(f, "dialSettingsTabs")->tabText(2), u"Ping Settings"_s);
    // The ping interval starts at 1.
    EXPECT_EQ(control<QLineEdit>(f, "pingIntervalEdit")->text(), u"1"_s);
    // Every check box and the dark button that start off, each named in its own failure.
    for (const QAbstractButton* unchecked : std::initializer_list<const QAbstractButton*>{
             control<QCheckBox>(f, "autoStartCheckBox"), control<QCheckBox>(f, "mobileIdCheckBox"),
             control<QCheckBox>(f, "singleRoomCheckBox"),
             control<QCheckBox>(f, "restartPeriodicallyCheckBox"),
             control<QCheckBox>(f, "dialCheckBox"), control<QCheckBox>(f, "parallelPingCheckBox"),
             control<QRadioButton>(f, "darkThemeButton")})
        EXPECT_FALSE(unchecked->isChecked()) << unchecked->objectName().toStdString();
    // Playing the sound starts on.
    EXPECT_TRUE(control<QCheckBox>(f, "playSoundCheckBox")->isChecked());
    // Desktop notifications start on.
    EXPECT_TRUE(control<QCheckBox>(f, "notifyCheckBox")->isChecked());
    // All mail fields, the Alertmanager address and the room name start empty.
    for (const char* empty : {"mailServerEdit", "mailFromEdit", "mailToEdit", "mailUserEdit",
                              "mailPasswordEdit", "alertmanagerUrlEdit", "roomNameEdit"})
        EXPECT_TRUE(control<QLineEdit>(f, empty)->text().isEmpty()) << empty;
    // The mail password is masked as it is typed.
    EXPECT_EQ(control<QLineEdit>(f, "mailPasswordEdit")->echoMode(), QLineEdit::Password);
    // The classic theme is chosen at start.
    EXPECT_TRUE(control<QRadioButton>(f, "classicThemeButton")->isChecked());
    // The mobile label and check box stay hidden, while the single room box shows.
    EXPECT_TRUE(control<QLabel>(f, "mobileIdLabel")->isHidden());
    EXPECT_TRUE(control<QCheckBox>(f, "mobileIdCheckBox")->isHidden());
    EXPECT_TRUE(control<QCheckBox>(f, "singleRoomCheckBox")->isVisible());
    // The console view's shown text at start.
    EXPECT_EQ(control<ConsoleView>(f, "eventConsole")->shownText(), u" "_s);
    // The window is not minimised after the pending events have run.
    EXPECT_FALSE(f.isMinimized());
    // The window opens at its design size.
    EXPECT_EQ(f.width(), MainWindow::DesignWidth);
    EXPECT_EQ(f.centralWidget()->height(), MainWindow::DesignHeight);

    // Start-up without a file writes none.
    EXPECT_FALSE(settingsExist());
    // The first change creates the file.
    clickButton(control<QCheckBox>(f, "restartPeriodicallyCheckBox"));
    // Only the changed key is written; no initial value is added beside it.
    EXPECT_EQ(settingsBytes(), QByteArray("\xEF\xBB\xBF[Settings]\r\nRestart=True\r\n\r\n"));
}

// A file that is not valid UTF-8 is renamed, not loaded in part and not overwritten.
TEST_F(MainWindowTest, AFileThatIsNotUtf8IsMovedAsideAndInitialValuesShow)
{
    // The Alarm Script value holds a UTF-8 lead byte followed by "(", which is no continuation
    // byte, so the whole file is not valid UTF-8.
    const QByteArray broken("\xEF\xBB\xBF[Settings]\r\nTimeout=9\r\nAlarm Script=\xC3\x28\r\n");
    // Written as raw bytes, not through the line-based helper.
    writeSettingsBytes(broken);

    // Not shown: the check concerns what construction does with the file.
    const MainWindow& f = createForm();

    // settings.ini is gone from its place.
    EXPECT_FALSE(settingsExist());
    // The ".bad" copy holds the original bytes unchanged.
    EXPECT_EQ(readBytes(settingsPath() + u".bad"_s), broken);
    // The time-out shows the initial 1; the valid "Timeout=9" line is not loaded from the file
    // either.
    EXPECT_EQ(control<QLineEdit>(f, "connectionTimeoutEdit")->text(), u"1"_s);
    // The initial alarm script shows in place of the broken value.
    EXPECT_TRUE(control<QLineEdit>(f, "alarmScriptEdit")->text().endsWith(u"/email.php"_s));
    // Said before the first check: a box and a red line, both naming the two files.
    const QString said = u"The settings file %1 could not be read: it is kept as %1.bad and the "
                         "initial settings are used"_s.arg(settingsPath());
    // The console's first line is the empty one it starts with, so the red line comes next.
    EXPECT_THAT(colouredConsole(f.console()).mid(1), ElementsAre(u"{R}> "_s + said));
    // Gives the posted warning box time to appear.
    QTest::qWait(50);
    // No modal box was answered; the warning does not hold anything up.
    EXPECT_TRUE(m_modals->boxes().isEmpty());
    // Exactly one visible box, found among the top-level widgets.
    const QList<QMessageBox*> boxes = shownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    // A warning, with the same text as the console line.
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Warning);
    EXPECT_EQ(boxes[0]->text(), said);
}

// ---- writes that fail ----

namespace {

// One way to make a settings write fail, with how to undo it and the reason the system gives.
struct WriteFailure
{
    // Names the instance and is what PrintTo prints.
    const char* name;
    // Makes the next write of settings.ini fail; the program folder is "folder". Returns why
    // it could not (a reason to skip), or nothing.
    std::function<QString(const QString& folder)> breakFolder;
    // Makes writes succeed again; none: the folder is made anew without settings.ini.
    std::function<void()> repairFolder;
    // The system's reason the console line names; none: not looked at.
    std::function<QString()> reason;
};

// A read-only mount or a full tmpfs over the program folder, seen by the test's thread alone.
std::unique_ptr<UnwritableFolder> unwritableFolder;

// The first call in a test builds the UnwritableFolder and returns its failure text; a later call
// in the same test finds it still there and only turns it unwritable again, for the second
// episode.
QString makeUnwritable(const QString& folder, UnwritableFolder::Cause cause)
{
    // Null at the start of each test, since the scope guard in the test resets it.
    if (!unwritableFolder) {
        // The cause picks a read-only mount or a full disk.
        unwritableFolder = std::make_unique<UnwritableFolder>(folder, cause);
        // Empty when the folder became unwritable; otherwise the reason the test is skipped.
        return unwritableFolder->failure();
    }
    // An empty result means the folder is unwritable again; any other text makes the caller's
    // assertion fail.
    return unwritableFolder->setUnwritable(true) ? QString()
                                                 : u"cannot make the folder unwritable again"_s;
}

// Prints only the case name, since the members are lambdas.
void PrintTo(const WriteFailure& c, std::ostream* os)
{
    *os << c.name;
}

// One test per way of breaking the folder.
class SettingsWriteFailureTest : public MainWindowTest,
                                 public ::testing::WithParamInterface<WriteFailure>
{
};

// Two causes change the file system itself; the other two go through UnwritableFolder and can name
// the system's reason.
const WriteFailure writeFailures[] = {
    {"DataFolderRemoved",
     [](const QString& folder) {
         // Removes the whole program folder, settings.ini included, leaving nowhere to write.
         QDir(folder).removeRecursively();
         // Removing a folder needs no special rights, so this cause never skips.
         return QString();
     },
     {},
     {}},
    {"SettingsFileIsAFolder",
     [](const QString& folder) {
         // Replaces settings.ini with a folder of the same name, which cannot be opened as a file.
         QFile::remove(folder + u"/settings.ini"_s);
         // A folder inside keeps settings.ini from being an empty folder.
         QDir().mkpath(folder + u"/settings.ini/inside"_s);
         // Never skipped either.
         return QString();
     },
     {},
     {}},
    {"ReadOnlyMount",
     [](const QString& folder) {
         // May skip when the system lets no read-only mount be made.
         return makeUnwritable(folder, UnwritableFolder::Cause::ReadOnly);
     },
     [] { unwritableFolder->setUnwritable(false); }, [] { return unwritableFolder->reason(); }},
    {"FullDisk",
     [](const QString& folder) {
         // May skip when no full tmpfs can be made.
         return makeUnwritable(folder, UnwritableFolder::Cause::FullDisk);
     },
     [] { unwritableFolder->setUnwritable(false); }, [] { return unwritableFolder->reason(); }},
};

} // namespace

// A failing write is said once per episode: one box that takes no keystrokes and one red
// console line, which stays while the episode lasts; every change stays in the working copy
// and the next write that succeeds stores them all and ends the episode.
TEST_P(SettingsWriteFailureTest, SaidOncePerEpisodeAndTheNextGoodWriteSavesEveryChange)
{
    // A readable file with a retry of 2 is in place before the folder is broken.
    writeSettings(
        {u"[Settings]"_s, u"Retry=2"_s, u"AC Devices="_s, u"Ping Devices="_s, u"Alarm Script="_s});
    // Start-up succeeds against the file as written.
    MainWindow& f = createForm();
    // Shown, so the field can keep the focus while the box appears.
    showForm();
    // Resets the global UnwritableFolder however the test ends, skip or failed assertion included,
    // so the next case starts with none.
    const auto release = qScopeGuard([] { unwritableFolder.reset(); });
    // Breaks the program folder after start-up, so only writes fail.
    const QString notBroken = GetParam().breakFolder(programFolder());
    // A non-empty reason means the break could not be made here.
    if (!notBroken.isEmpty())
        GTEST_SKIP() << notBroken.toStdString();
    // Keeps only the write-failure lines of the console, still with their colour tags.
    const auto failureLines = [&] {
        return colouredConsole(f.console()).filter(u"> Cannot write the settings file"_s);
    };

    // The first write that fails starts the episode.
    clickButton(control<QCheckBox>(f, "singleRoomCheckBox"));
    // The retry field, typed into while the box is up.
    auto* retry = control<QLineEdit>(f, "retryEdit");
    // Two more keys, each failing to write, reach the field after the box has appeared.
    replaceText(retry, u"45"_s);
    // Lets the box appear and the pending events run.
    QTest::qWait(50);

    // A modal box would have taken the keys that followed the first failure.
    EXPECT_TRUE(m_modals->boxes().isEmpty()) << "a modal box took the keystrokes";
    // Two failing writes, yet one box.
    ASSERT_EQ(shownBoxes().size(), 1);
    // A critical box that names settings.ini.
    EXPECT_EQ(shownBoxes()[0]->icon(), QMessageBox::Critical);
    EXPECT_TRUE(shownBoxes()[0]->text().contains(u"settings.ini"_s))
        << shownBoxes()[0]->text().toStdString();
    // Both digits reached the field, so the box took none of the keystrokes.
    EXPECT_EQ(retry->text(), u"45"_s);
    // The box is shown without taking the keyboard from the field (where the platform lets a
    // window decide that; the offscreen one activates every window).
    EXPECT_TRUE(shownBoxes()[0]->testAttribute(Qt::WA_ShowWithoutActivating));
    // Not modal, so the window stays usable while the box is up.
    EXPECT_FALSE(shownBoxes()[0]->isModal());
    // One console line for the whole episode, however many writes failed.
    ASSERT_EQ(failureLines().size(), 1);
    // The line is red.
    EXPECT_TRUE(failureLines()[0].startsWith(u"{R}"_s));
    // The line names the file and the reason.
    const QString named =
        u"> Cannot write the settings file \""_s + programFolder() + u"/settings.ini\": "_s;
    // The line names the full path of the file.
    EXPECT_TRUE(failureLines()[0].contains(named)) << failureLines()[0].toStdString();
    // Only the UnwritableFolder causes give a reason to compare.
    if (GetParam().reason) {
        // The reason closes the line.
        EXPECT_TRUE(failureLines()[0].endsWith(named + GetParam().reason()))
            << failureLines()[0].toStdString();
    }
    // The working copy holds the change the file could not take.
    EXPECT_TRUE(f.settings().flag(SettingId::SingleRoom));

    // A cycle empties the console; the line of the episode in progress comes back.
    f.onManualCheckClicked();
    // Waits, up to 20 seconds, until the log list counts at least two snapshots after the manual
    // check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.logList().snapshotCount() >= 2; }, 20000));
    // Still one line after the console was emptied: the episode's line was put back once, not
    // twice.
    EXPECT_EQ(failureLines().size(), 1);

    // Repair the folder; the next change writes the earlier ones too and ends the episode.
    if (GetParam().repairFolder) {
        // Makes the folder writable again.
        GetParam().repairFolder();
    } else {
        // Removes the folder that stands in for settings.ini, where that was the cause.
        QDir(programFolder() + u"/settings.ini"_s).removeRecursively();
        // Makes the program folder again, where it was removed.
        QDir().mkpath(programFolder());
    }
    // The first write after the repair also stores the changes made during the episode.
    replaceText(control<QLineEdit>(f, "retryWaitEdit"), u"5"_s);
    // The single room change made during the episode.
    EXPECT_EQ(storedValue(u"SingleRoom"_s), u"True"_s);
    // The retry typed during the episode.
    EXPECT_EQ(storedValue(u"Retry"_s), u"45"_s);
    // The change that made the write.
    EXPECT_EQ(storedValue(u"Wait"_s), u"5"_s);

    // A new failure is a new episode, said again.
    for (QMessageBox* box : shownBoxes())
        box->close();
    // Breaking must work the second time, since the first already did.
    ASSERT_EQ(GetParam().breakFolder(programFolder()), QString());
    // The first write to fail after the episode ended.
    clickButton(control<QCheckBox>(f, "restartPeriodicallyCheckBox"));
    // Lets the new box appear.
    QTest::qWait(50);
    // Only the new box is shown; the first was closed above.
    EXPECT_EQ(shownBoxes().size(), 1);
    // The earlier episode's line is still in the console, and the new episode adds one more.
    EXPECT_EQ(failureLines().size(), 2);
}

// Instances are named after the failure causes.
INSTANTIATE_TEST_SUITE_P(Causes, SettingsWriteFailureTest, ::testing::ValuesIn(writeFailures),
                         [](const auto& info) { return std::string(info.param.name); });
