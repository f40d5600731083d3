// Loading settings.ini into the controls, writing every change straight back, the initial
// values without a file, a file that is not UTF-8, and writes that fail.
#include "app/AppFormTest.h"

#include "app/ConsoleView.h"
#include "app/TAppForm.h"
#include "app/widgets/SpinEdit.h"
#include "app/widgets/WrapButton.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/CheckCycle.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingKeys.h"
#include "support/ConsoleText.h"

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

#include <functional>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

namespace {

// What a control shows, as text: lists as their line count, ":" and their lines joined by
// "|", check boxes and
// radio buttons as "checked"/"unchecked".
using Shown = std::function<QString(const TAppForm&)>;

// The boxes shown without holding anything up.
QList<QMessageBox*> shownBoxes()
{
    // Walks QApplication::topLevelWidgets() for message boxes that are visible. The settings
    // warnings are shown without being modal, so ModalAnswerer, which polls only the active modal
    // widget, never records them; the tests count them here and check that m_modals->boxes() stays
    // empty.
    QList<QMessageBox*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            shown.append(box);
    return shown;
}

// Check boxes and radio buttons both report through QAbstractButton::isChecked(), so this one
// helper serves every Shown function below.
QString checkState(const QAbstractButton* b)
{
    return b->isChecked() ? u"checked"_s : u"unchecked"_s;
}

Shown lines(const char* memo)
{
    return [memo](const TAppForm& f) {
        const QStringList l = listLines(control<QPlainTextEdit>(f, memo));
        return QString::number(l.size()) + u':' + l.join(u'|');
    };
}

// Returns a Shown printing the named check box as "checked" or "unchecked"; the name pointer is
// captured by value, and every row passes a string literal.
Shown checkBox(const char* box)
{
    return [box](const TAppForm& f) { return checkState(control<QCheckBox>(f, box)); };
}

// One row of the load table: the key and the text written for it, how to read its control, what
// the control must show, and what start-up leaves in the file. expectedStored is compared with
// storedValue(), which can also be std::nullopt, so a nullopt here would mean the key is absent;
// every row gives a value.
struct LoadCase
{
    const char* name;
    QString key;
    QString stored;
    Shown shown;
    QString expectedShown;
    std::optional<QString> expectedStored; // the key's value in the file after start-up
};

// Lets GoogleTest print a case by its name in failure messages instead of dumping the struct's
// bytes.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

const Shown alarmTemperature = [](const TAppForm& f) {
    return control<SpinEdit>(f, "SpinEdit1")->text();
};
// Pairs the interval spin field with the countdown label, so one row checks both. A stored "5",
// below the minimum, gives "10 / 10", and the file then holds "10".
const Shown checkInterval = [](const TAppForm& f) {
    return control<SpinEdit>(f, "SpinEditInterval")->text() + u" / "_s +
           control<QLabel>(f, "LabelTime")->text();
};
const Shown timeout = [](const TAppForm& f) { return control<QLineEdit>(f, "Edit3")->text(); };
const Shown retry = [](const TAppForm& f) { return control<QLineEdit>(f, "Edit1")->text(); };
// Pairs the field text with retryWaitMs(), the wait in milliseconds: "7" gives "7 / 7000". The
// WaitHuge row expects 2147483647 seconds to give 2147483647000, a number beyond 32 bits, so the
// millisecond value must come out without overflow.
const Shown wait = [](const TAppForm& f) {
    return control<QLineEdit>(f, "Edit4")->text() + u" / "_s +
           QString::number(f.settings().retryWaitMs());
};
const Shown callDuration = [](const TAppForm& f) {
    return control<SpinEdit>(f, "SpinEdit2")->text();
};
const Shown alarmScript = [](const TAppForm& f) { return control<QLineEdit>(f, "Edit9")->text(); };
// Reads currentText(), which in the editable combo box holds a typed port such as "/dev/ttyUSB0"
// as well as a listed one.
const Shown modemPort = [](const TAppForm& f) {
    return control<QComboBox>(f, "ComboBox1")->currentText();
};
// Prints both radio buttons, Classic first, so each row also shows that exactly one is checked:
// VCL=1 gives "unchecked / checked", while "2" and "dark" give the reverse.
const Shown theme = [](const TAppForm& f) {
    return checkState(control<QRadioButton>(f, "RadioButton1")) + u" / "_s +
           checkState(control<QRadioButton>(f, "RadioButton2"));
};

// Builds 2000 host names under ".invalid", joined by ";". The ListHuge row calls it three times:
// for the stored text, for the expected display with every ";" turned into "|", and for the
// expected stored text. Each call yields the same string.
QString manyHosts()
{
    QStringList hosts;
    for (int i = 0; i < 2000; ++i)
        hosts << u"host-%1.invalid"_s.arg(i);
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
    {"ListEmptyMiddleLine", u"AC Devices"_s, u"10.0.0.1;;10.0.0.3"_s, lines("Memo2"),
     u"3:10.0.0.1||10.0.0.3"_s, u"10.0.0.1;;10.0.0.3"_s},
    {"ListLeadingEmptyLines", u"Ping Devices"_s, u";;host"_s, lines("Memo3"), u"3:||host"_s,
     u"host"_s},
    {"ListTrailingSeparator", u"AC Dial Numbers"_s, u"111;222;"_s, lines("Memo4"), u"2:111|222"_s,
     u"111;222"_s},
    {"ListLoneSeparator", u"Ping Dial Numbers"_s, u";"_s, lines("Memo5"), u"1:"_s, u""_s},
    {"ListBlankRest", u"AC Devices"_s, u"a;  "_s, lines("Memo2"), u"1:a"_s, u"a"_s},
    {"ListEmpty", u"Ping Devices"_s, u""_s, lines("Memo3"), u"0:"_s, u""_s},
    {"ListHuge", u"Ping Devices"_s, manyHosts(), lines("Memo3"),
     u"2000:"_s + QString(manyHosts()).replace(u';', u'|'), manyHosts()},
    {"Mobile", u"Mobile"_s, u"True"_s, checkBox("CheckBox2"), u"checked"_s, u"True"_s},
    {"SingleRoom", u"SingleRoom"_s, u"True"_s, checkBox("CheckBox3"), u"checked"_s, u"True"_s},
    {"Restart", u"Restart"_s, u"True"_s, checkBox("CheckBox4"), u"checked"_s, u"True"_s},
    {"DialTrue", u"Dial"_s, u"True"_s, checkBox("CheckBoxDial"), u"checked"_s, u"True"_s},
    {"DialLowerCaseTrue", u"Dial"_s, u"true"_s, checkBox("CheckBoxDial"), u"unchecked"_s,
     u"true"_s},
    {"DialFalse", u"Dial"_s, u"False"_s, checkBox("CheckBoxDial"), u"unchecked"_s, u"False"_s},
    {"PlayFalse", u"Play"_s, u"False"_s, checkBox("CheckBoxPlay"), u"unchecked"_s, u"False"_s},
    {"PlayLowerCaseFalse", u"Play"_s, u"false"_s, checkBox("CheckBoxPlay"), u"checked"_s,
     u"false"_s},
    {"PlayTrue", u"Play"_s, u"True"_s, checkBox("CheckBoxPlay"), u"checked"_s, u"True"_s},
    {"VclDark", u"VCL"_s, u"1"_s, theme, u"unchecked / checked"_s, u"1"_s},
    {"VclOther", u"VCL"_s, u"2"_s, theme, u"checked / unchecked"_s, u"2"_s},
    {"VclNotANumber", u"VCL"_s, u"dark"_s, theme, u"checked / unchecked"_s, u"dark"_s},
    {"KeyCaseIgnored", u"check interval"_s, u"20"_s, checkInterval, u"20 / 20"_s, u"20"_s},
};

// Parameterised fixture: each instance gets one LoadCase through GetParam() and uses AppFormTest's
// settings-file helpers.
class SettingsLoadTest : public AppFormTest, public ::testing::WithParamInterface<LoadCase>
{
};

} // namespace

TEST_P(SettingsLoadTest, ControlShowsTheLoadedValueAndTheFileHoldsItInTheHandlersForm)
{
    const LoadCase& c = GetParam();
    // A foreign key follows the case's key, so the test can check that start-up keeps keys it does
    // not know and keeps the order of the lines.
    writeSettings({u"[Settings]"_s, c.key + u'=' + c.stored, u"Other Key=kept"_s});

    // Creating the form loads the file and writes each value back in its handler's form. The
    // AlarmTemperatureHexadecimal row reads "0x1E" as 30, and the file then holds "30". A text
    // with no whole number, such as "warm", leaves the initial 26 shown and the text kept in the
    // file.
    const TAppForm& f = createForm();

    EXPECT_EQ(c.shown(f), c.expectedShown);
    EXPECT_EQ(storedValue(c.key), c.expectedStored);
    // Keys the program does not know stay in the file, in their place.
    EXPECT_EQ(storedValue(u"Other Key"_s), u"kept"_s);
    const QByteArray bytes = settingsBytes();
    // Compares byte offsets in the rewritten file: the case's key line must still come before
    // "Other Key=", as writeSettings placed them.
    EXPECT_LT(bytes.indexOf(c.key.toUtf8() + '='), bytes.indexOf("Other Key="));
}

// The generator names each instance after its row, for example
// Keys/SettingsLoadTest.…/AlarmTemperatureHuge. GoogleTest accepts only letters, digits and
// underscores there, and every row name keeps to them.
INSTANTIATE_TEST_SUITE_P(Keys, SettingsLoadTest, ::testing::ValuesIn(loadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppFormTest, AllKeysAtOnceComeBackInTheirWrittenForms)
{
    // One file holding every key as a person might write it. It has a comment line before the
    // section, the section name in lower case, a hexadecimal call duration, lists with empty and
    // trailing entries, "true" in lower case and an unknown key. A second section follows whose
    // Timeout=99 must not be loaded.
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

    const TAppForm& f = createForm();

    // "abc" holds no whole number, so the initial 26 shows while the file keeps "abc".
    EXPECT_EQ(control<SpinEdit>(f, "SpinEdit1")->text(), u"26"_s);
    // Check Interval=5 is raised to its minimum of 10, and the countdown label and Countdown()
    // start from that same number.
    EXPECT_EQ(control<SpinEdit>(f, "SpinEditInterval")->text(), u"10"_s);
    EXPECT_EQ(control<QLabel>(f, "LabelTime")->text(), u"10"_s);
    EXPECT_EQ(f.Countdown(), 10);
    // 4, not 99: the Timeout in [Elsewhere] is not read, while [settings], though written in lower
    // case, is read as the settings section.
    EXPECT_EQ(control<QLineEdit>(f, "Edit3")->text(), u"4"_s);
    EXPECT_EQ(control<QLineEdit>(f, "Edit1")->text(), u"2"_s);
    EXPECT_EQ(control<QLineEdit>(f, "Edit4")->text(), u"3"_s);
    EXPECT_EQ(f.settings().retryWaitMs(), 3000);
    // "0x10" is read as hexadecimal, 16, and written back as "16".
    EXPECT_EQ(control<SpinEdit>(f, "SpinEdit2")->text(), u"16"_s);
    EXPECT_EQ(control<QLineEdit>(f, "Edit9")->text(), u"http://127.0.0.1/alarm.php"_s);
    EXPECT_EQ(control<QComboBox>(f, "ComboBox1")->currentText(), u"COM2"_s);
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "Memo2")),
                ElementsAre(u"10.0.0.1"_s, u""_s, u"10.0.0.3"_s));
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "Memo3")), ElementsAre(u"a"_s, u"b"_s));
    // AC Dial Numbers=";" shows as one empty line and is written back as an empty value.
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "Memo4")), ElementsAre(u""_s));
    // ";;9" shows as two empty lines and "9" but is written back as "9". Leading empty entries are
    // dropped on writing, as in the ListLeadingEmptyLines row, while the middle one in AC Devices
    // is kept.
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "Memo5")), ElementsAre(u""_s, u""_s, u"9"_s));
    // "true" in lower case does not check the box, since only "True" does, and the file keeps
    // "true".
    EXPECT_FALSE(control<QCheckBox>(f, "CheckBox2")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(f, "CheckBox3")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(f, "CheckBox4")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(f, "CheckBoxDial")->isChecked());
    EXPECT_FALSE(control<QCheckBox>(f, "CheckBoxPlay")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(f, "RadioButton2")->isChecked());
    EXPECT_EQ(f.ThemeIndex, 1);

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

TEST_F(AppFormTest, KeysOutsideTheSettingsSectionAreNotLoadedAndTheFileIsLeftAlone)
{
    writeSettings({u"[Other]"_s, u"Timeout=9"_s, u"Check Interval=20"_s});
    const QByteArray before = settingsBytes();

    const TAppForm& f = createForm();

    EXPECT_EQ(control<QLineEdit>(f, "Edit3")->text(), u"1"_s);
    EXPECT_EQ(control<SpinEdit>(f, "SpinEditInterval")->text(), u"600"_s);
    // Without a [Settings] section nothing is loaded, so 1 and 600 are the initial values.
    // Start-up leaves the file byte for byte as it was.
    EXPECT_EQ(settingsBytes(), before);
}

// ---- changes made as a user makes them ----

namespace {

// Selects the whole field with Ctrl+A and types the text key by key. Each keystroke passes the
// field's input checks as a user's would, which QLineEdit::setText() skips.
void replaceText(QWidget* field, const QString& text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// Types lines into a list control, replacing its content; "\n" presses Return.
void typeLines(QPlainTextEdit* memo, const QString& text)
{
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    // Delete clears what Ctrl+A selected, so an empty text leaves the control empty, as the
    // ListEmptied row needs.
    QTest::keyClick(memo, Qt::Key_Delete);
    for (const QChar c : text) {
        // Return starts a new line, so "a\n\nc" gives "a", an empty line and "c".
        if (c == u'\n') {
            QTest::keyClick(memo, Qt::Key_Return);
        } else if (c.unicode() < 0x80) {
            QTest::keyClicks(memo, QString(c));
        } else {
            // QTest knows key codes for ASCII only; a key without code still types its text.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(memo, &press);
            QApplication::sendEvent(memo, &release);
        }
    }
}

// One row of the change table: the user's action, the key it touches, and the text the file must
// hold right afterwards.
struct ChangeCase
{
    const char* name;
    std::function<void(TAppForm&)> change;
    QString key;
    QString expectedStored;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Several rows derive a value. Arrow up from the initial 26 stores 27, and arrow down from 600
// stores 599. Arrow down in the port list moves COM1 to COM2. A click on Play, which is checked by
// default, stores False. A typed 5 in the interval is stored as its minimum, 10. Lists keep a
// middle or trailing empty line ("1;2;") but drop leading ones, and a ";" typed inside a line is
// stored as a separator.
const ChangeCase changeCases[] = {
    {"AlarmTemperatureTyped",
     [](TAppForm& f) { replaceText(control<SpinEdit>(f, "SpinEdit1"), u"31"_s); },
     u"Alarm Temperature"_s, u"31"_s},
    {"AlarmTemperatureArrowUp",
     [](TAppForm& f) { QTest::keyClick(control<SpinEdit>(f, "SpinEdit1"), Qt::Key_Up); },
     u"Alarm Temperature"_s, u"27"_s},
    {"AlarmTemperatureNegative",
     [](TAppForm& f) { replaceText(control<SpinEdit>(f, "SpinEdit1"), u"-4"_s); },
     u"Alarm Temperature"_s, u"-4"_s},
    {"CheckIntervalBelowMinimum",
     [](TAppForm& f) { replaceText(control<SpinEdit>(f, "SpinEditInterval"), u"5"_s); },
     u"Check Interval"_s, u"10"_s},
    {"CheckIntervalArrowDown",
     [](TAppForm& f) { QTest::keyClick(control<SpinEdit>(f, "SpinEditInterval"), Qt::Key_Down); },
     u"Check Interval"_s, u"599"_s},
    {"Timeout", [](TAppForm& f) { replaceText(control<QLineEdit>(f, "Edit3"), u"15"_s); },
     u"Timeout"_s, u"15"_s},
    {"Retry", [](TAppForm& f) { replaceText(control<QLineEdit>(f, "Edit1"), u"4"_s); }, u"Retry"_s,
     u"4"_s},
    {"Wait", [](TAppForm& f) { replaceText(control<QLineEdit>(f, "Edit4"), u"9"_s); }, u"Wait"_s,
     u"9"_s},
    {"CallDuration", [](TAppForm& f) { replaceText(control<SpinEdit>(f, "SpinEdit2"), u"45"_s); },
     u"Call Duration"_s, u"45"_s},
    {"AlarmScript",
     [](TAppForm& f) { replaceText(control<QLineEdit>(f, "Edit9"), u"/opt/alarm.sh"_s); },
     u"Alarm Script"_s, u"/opt/alarm.sh"_s},
    {"ModemPortChosen",
     [](TAppForm& f) { QTest::keyClick(control<QComboBox>(f, "ComboBox1"), Qt::Key_Down); },
     u"Modem Port"_s, u"COM2"_s},
    {"ModemPortTyped",
     [](TAppForm& f) { replaceText(control<QComboBox>(f, "ComboBox1"), u"/dev/ttyACM0"_s); },
     u"Modem Port"_s, u"/dev/ttyACM0"_s},
    {"ListEmptyMiddleLine",
     [](TAppForm& f) { typeLines(control<QPlainTextEdit>(f, "Memo2"), u"a\n\nc"_s); },
     u"AC Devices"_s, u"a;;c"_s},
    {"ListLeadingEmptyLines",
     [](TAppForm& f) { typeLines(control<QPlainTextEdit>(f, "Memo3"), u"\n\nb"_s); },
     u"Ping Devices"_s, u"b"_s},
    {"ListTrailingEmptyLine",
     [](TAppForm& f) { typeLines(control<QPlainTextEdit>(f, "Memo4"), u"1\n2\n\n"_s); },
     u"AC Dial Numbers"_s, u"1;2;"_s},
    {"ListSeparatorInLine",
     [](TAppForm& f) { typeLines(control<QPlainTextEdit>(f, "Memo5"), u"1;2\n3"_s); },
     u"Ping Dial Numbers"_s, u"1;2;3"_s},
    {"ListEmptied", [](TAppForm& f) { typeLines(control<QPlainTextEdit>(f, "Memo3"), QString()); },
     u"Ping Devices"_s, u""_s},
    {"SingleRoom", [](TAppForm& f) { clickButton(control<QCheckBox>(f, "CheckBox3")); },
     u"SingleRoom"_s, u"True"_s},
    {"Restart", [](TAppForm& f) { clickButton(control<QCheckBox>(f, "CheckBox4")); }, u"Restart"_s,
     u"True"_s},
    {"Dial", [](TAppForm& f) { clickButton(control<QCheckBox>(f, "CheckBoxDial")); }, u"Dial"_s,
     u"True"_s},
    {"Play", [](TAppForm& f) { clickButton(control<QCheckBox>(f, "CheckBoxPlay")); }, u"Play"_s,
     u"False"_s},
    // The mobile check box is hidden; only the program itself sets it.
    {"Mobile", [](TAppForm& f) { control<QCheckBox>(f, "CheckBox2")->setChecked(true); },
     u"Mobile"_s, u"True"_s},
    {"Dark", [](TAppForm& f) { clickButton(control<QRadioButton>(f, "RadioButton2")); }, u"VCL"_s,
     u"1"_s},
};

class SettingsChangeTest : public AppFormTest, public ::testing::WithParamInterface<ChangeCase>
{
};

} // namespace

TEST_P(SettingsChangeTest, ChangeIsInTheFileAtOnce)
{
    const ChangeCase& c = GetParam();
    TAppForm& f = createForm();
    showForm();
    // No settings file exists before the change, so the value read back can only come from the
    // write that this one change caused.
    ASSERT_FALSE(settingsExist());

    c.change(f);

    // The file is read right after the action, with no wait in between, so the change must already
    // have been written.
    EXPECT_EQ(storedValue(c.key), c.expectedStored);
}

INSTANTIATE_TEST_SUITE_P(Controls, SettingsChangeTest, ::testing::ValuesIn(changeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- number fields ----

namespace {

// The field is looked up by object name, so one row type serves both spin fields and line edits.
struct TypingCase
{
    const char* name;
    const char* field;
    QString typed;    // typed after selecting the whole field
    QString expected; // what the field holds then
};

void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << c.name;
}

class NumberFieldTypingTest : public AppFormTest, public ::testing::WithParamInterface<TypingCase>
{
};

// Each row traces refused keys. In "3-1" the minus is refused away from the start, leaving "31".
// "1.5" loses the point and gives "15". The interval refuses the minus of "-60", while the
// temperature keeps the one in "-12". The temperature stops accepting after nine digits, leaving
// "999999999". "hot" is refused whole, so the selected 26 stays.
const TypingCase typingCases[] = {
    {"AlarmTemperatureWord", "SpinEdit1", u"hot"_s, u"26"_s},
    {"AlarmTemperatureNegative", "SpinEdit1", u"-12"_s, u"-12"_s},
    {"AlarmTemperatureMinusInside", "SpinEdit1", u"3-1"_s, u"31"_s},
    {"AlarmTemperatureBeyondTheSetting", "SpinEdit1", u"99999999999"_s, u"999999999"_s},
    {"CheckIntervalLetters", "SpinEditInterval", u"5x0"_s, u"50"_s},
    {"CheckIntervalNoMinus", "SpinEditInterval", u"-60"_s, u"60"_s},
    {"CheckIntervalAboveItsMaximum", "SpinEditInterval", u"9999999999"_s, u"999999999"_s},
    {"TimeoutUnit", "Edit3", u"2s"_s, u"2"_s},
    {"TimeoutDecimal", "Edit3", u"1.5"_s, u"15"_s},
    {"RetryNoMinus", "Edit1", u"-1"_s, u"1"_s},
    {"RetryBlank", "Edit1", u" 3"_s, u"3"_s},
    {"WaitWord", "Edit4", u"one"_s, u"1"_s},
    {"CallDurationNoMinus", "SpinEdit2", u"-30"_s, u"30"_s},
};

} // namespace

// Each number field takes, while typing, only what its setting can hold, as a spin field does:
// a key that would make the text no number is refused and the text stays as it was.
TEST_P(NumberFieldTypingTest, RefusesWhatItsSettingCannotHold)
{
    const TypingCase& c = GetParam();
    TAppForm& f = createForm();
    showForm();
    QWidget* field = control<QWidget>(f, c.field);

    replaceText(field, c.typed);

    // A SpinEdit is read through its own text(); every other field in the table is a QLineEdit, so
    // qobject_cast picks the reading and static_cast follows it.
    const QString text = qobject_cast<SpinEdit*>(field) ? static_cast<SpinEdit*>(field)->text()
                                                        : static_cast<QLineEdit*>(field)->text();
    EXPECT_EQ(text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, NumberFieldTypingTest, ::testing::ValuesIn(typingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pasted text is kept when it is a number (blanks and a line break around it dropped) and
// refused otherwise.
TEST_F(AppFormTest, PastingIntoANumberFieldKeepsOnlyANumber)
{
    TAppForm& f = createForm();
    showForm();
    auto* timeout = control<QLineEdit>(f, "Edit3");
    auto* alarmTemperature = control<SpinEdit>(f, "SpinEdit1");
    // Puts the text on the system clipboard, selects the whole field and presses Ctrl+V, so the
    // paste replaces the content through the same checks as typing.
    const auto paste = [](QWidget* field, const QString& text) {
        QApplication::clipboard()->setText(text);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    };

    // The blanks and the line break around "15" are dropped, and the number is stored at once.
    paste(timeout, u" 15\n"_s);
    EXPECT_EQ(timeout->text(), u"15"_s);
    EXPECT_EQ(storedValue(u"Timeout"_s), u"15"_s);
    // "15 seconds" is no number, so the paste is refused and the field keeps the 15 it held.
    paste(timeout, u"15 seconds"_s);
    EXPECT_EQ(timeout->text(), u"15"_s);
    paste(alarmTemperature, u"-3"_s);
    EXPECT_EQ(alarmTemperature->text(), u"-3"_s);
    paste(alarmTemperature, u"hot"_s);
    EXPECT_EQ(alarmTemperature->text(), u"-3"_s);
    // The refused "hot" never reached the file; the last accepted value, -3, is still stored.
    EXPECT_EQ(storedValue(u"Alarm Temperature"_s), u"-3"_s);
}

// A number field emptied (or left with a lone minus) is no value: the setting keeps its last
// number, and the field shows it again when the user leaves it.
TEST_F(AppFormTest, NumberFieldLeftWithoutANumberShowsItsSettingAgain)
{
    TAppForm& f = createForm();
    showForm();
    auto* timeout = control<QLineEdit>(f, "Edit3");
    auto* alarmTemperature = control<SpinEdit>(f, "SpinEdit1");
    replaceText(timeout, u"7"_s);
    // A lone minus is allowed while typing but is no value. The setting keeps the initial 26, and
    // since no file existed before, nothing is written.
    replaceText(alarmTemperature, u"-"_s);
    EXPECT_EQ(alarmTemperature->text(), u"-"_s);
    EXPECT_EQ(f.settings().text(SettingId::AlarmTemperature), u"26"_s);
    EXPECT_EQ(storedValue(u"Alarm Temperature"_s), std::nullopt);

    timeout->setFocus(); // leaves the alarm temperature
    QTest::keyClick(timeout, Qt::Key_A, Qt::ControlModifier);
    // Emptying the time-out gives no value either, so its setting keeps the 7 typed before.
    QTest::keyClick(timeout, Qt::Key_Delete);
    EXPECT_EQ(timeout->text(), QString());
    EXPECT_EQ(f.settings().text(SettingId::Timeout), u"7"_s);
    control<QLineEdit>(f, "Edit1")->setFocus(); // leaves the time-out

    // Both fields have now been left, so each shows its setting again: 26 from the initial value,
    // and 7 from the earlier typing, which is also the stored time-out.
    EXPECT_EQ(alarmTemperature->text(), u"26"_s);
    EXPECT_EQ(timeout->text(), u"7"_s);
    EXPECT_EQ(storedValue(u"Timeout"_s), u"7"_s);
}

// A hand-edited file whose number keys hold no whole number: each is said in red at start
// (key, text found, value used), the field shows and the checks use the initial value, and the
// file keeps what the user wrote until the field is changed.
TEST_F(AppFormTest, NumberKeysWithoutANumberAreSaidAndNotActedOn)
{
    // An empty Wait counts as no whole number too, as does "1.5" for Timeout.
    writeSettings({u"[Settings]"_s, u"Alarm Temperature=hot"_s, u"Check Interval=soon"_s,
                   u"Timeout=1.5"_s, u"Retry=three"_s, u"Wait="_s, u"Call Duration=long"_s});
    const QByteArray before = settingsBytes();

    TAppForm& f = createForm();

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
    // The fields and the values the checks use are the initial ones named in the console lines:
    // 26, a 600 s countdown and a 1000 ms wait.
    EXPECT_EQ(control<SpinEdit>(f, "SpinEdit1")->text(), u"26"_s);
    EXPECT_EQ(f.Countdown(), 600);
    EXPECT_EQ(f.settings().retryWaitMs(), 1000);
    // Start-up writes nothing back here, so the hand-written texts survive until a field is
    // changed.
    EXPECT_EQ(settingsBytes(), before);

    // Changing the field stores it as usual.
    showForm();
    replaceText(control<SpinEdit>(f, "SpinEdit1"), u"28"_s);
    EXPECT_EQ(storedValue(u"Alarm Temperature"_s), u"28"_s);
    // Storing the changed temperature leaves the other hand-written texts as they were, so Retry
    // still holds "three".
    EXPECT_EQ(storedValue(u"Retry"_s), u"three"_s);
}

TEST_F(AppFormTest, FirstWritesCreateTheFileInTheirOrderByteForByte)
{
    TAppForm& f = createForm();
    showForm();

    clickButton(control<QCheckBox>(f, "CheckBox3"));
    // The first write creates the file with a UTF-8 byte order mark, the [Settings] header, CRLF
    // line ends and a closing empty line.
    EXPECT_EQ(settingsBytes(), QByteArray("\xEF\xBB\xBF[Settings]\r\nSingleRoom=True\r\n\r\n"));

    replaceText(control<QLineEdit>(f, "Edit3"), u"7"_s);
    clickButton(control<QCheckBox>(f, "CheckBox3"));
    typeLines(control<QPlainTextEdit>(f, "Memo2"), u"10.0.0.1\nSchrank Süd"_s);

    // Keys stay in the order of their first write. SingleRoom, toggled back, keeps first place
    // with "False". "Süd" is stored as UTF-8, where ü is the two bytes C3 BC.
    EXPECT_EQ(settingsBytes(), QByteArray("\xEF\xBB\xBF[Settings]\r\n"
                                          "SingleRoom=False\r\n"
                                          "Timeout=7\r\n"
                                          "AC Devices=10.0.0.1;Schrank S\xC3\xBC"
                                          "d\r\n"
                                          "\r\n"));
}

TEST_F(AppFormTest, ChangedValuesComeBackAfterARestart)
{
    TAppForm& first = createForm();
    showForm();
    typeLines(control<QPlainTextEdit>(first, "Memo2"), u"a\n\nc"_s);
    typeLines(control<QPlainTextEdit>(first, "Memo5"), u"1;2\n3"_s);
    replaceText(control<SpinEdit>(first, "SpinEditInterval"), u"5"_s);
    clickButton(control<QCheckBox>(first, "CheckBoxPlay"));

    // A second form created in the same test reads the file the first one wrote.
    const TAppForm& second = createForm();

    EXPECT_THAT(listLines(control<QPlainTextEdit>(second, "Memo2")),
                ElementsAre(u"a"_s, u""_s, u"c"_s));
    // A ";" typed inside a line splits it at the next start.
    EXPECT_THAT(listLines(control<QPlainTextEdit>(second, "Memo5")),
                ElementsAre(u"1"_s, u"2"_s, u"3"_s));
    // The 5 typed into the interval was stored as its minimum of 10, and it comes back as 10, with
    // the countdown label matching.
    EXPECT_EQ(control<SpinEdit>(second, "SpinEditInterval")->text(), u"10"_s);
    EXPECT_EQ(control<QLabel>(second, "LabelTime")->text(), u"10"_s);
    EXPECT_FALSE(control<QCheckBox>(second, "CheckBoxPlay")->isChecked());
}

// ---- no settings file ----

TEST_F(AppFormTest, WithoutAFileEveryControlHasItsInitialValueAndNoFileIsWritten)
{
    TAppForm& f = createForm();
    showForm();
    QTest::qWait(20); // the one-shot minimise timer and the first layout run

    // Reads the caption of a label or button by object name. A missing object, or one of another
    // type, gives a marker string naming it, so a failed expectation shows the name.
    const auto text = [&f](const char* name) {
        const QObject* o = f.findChild<QObject*>(QLatin1String(name));
        if (const auto* l = qobject_cast<const QLabel*>(o))
            return l->text();
        if (const auto* b = qobject_cast<const QAbstractButton*>(o))
            return b->text();
        return u"<no label or button %1>"_s.arg(QLatin1String(name));
    };
    const std::pair<const char*, QString> captions[] = {
        {"Label3", u"Air Conditioner IP List:"_s},
        {"Button1", u"Discover Local Devices"_s},
        {"CheckBox3", u"Single Room"_s},
        {"Label1", u"Alarm Temperature (°C):"_s},
        {"Label4", u"Dial List:"_s},
        {"Label11", u"Ping Hostname List:"_s},
        {"Button2", u"Discover Local Devices"_s},
        {"Label5", u"Dial List:"_s},
        {"Label2", u"Check Interval (s):"_s},
        {"LabelTime", u"0"_s},
        {"Label15", u"Connection Timeout (s):"_s},
        {"Label16", u"Retry on Failure:"_s},
        {"Label17", u"Wait before Retry (s):"_s},
        {"Label9", u"Alarm Script:"_s},
        {"Label7", u"Auto-start:"_s},
        {"CheckBox1", u"Enabled"_s},
        {"Label6", u"Public Mobile ID:"_s},
        {"CheckBox2", u"Enabled"_s},
        {"CheckBoxDial", u"Dial Fax/Modem"_s},
        {"Label10", u"Modem Port:"_s},
        {"Label8", u"Call Duration (s):"_s},
        {"CheckBoxPlay", u"Play alarm.wav"_s},
        {"CheckBox4", u"Restart Periodically"_s},
        {"Label18", u"Theme:"_s},
        {"RadioButton1", u"Classic"_s},
        {"RadioButton2", u"Dark"_s},
        {"BitBtn1", u"Manual Check"_s},
        {"BitBtn2", u"Show Logs..."_s},
        {"Button4", u"Send Feedback..."_s},
        {"Button3", u"About..."_s},
        {"Button7", u"Help..."_s},
        {"Label13", u""_s},
        {"Label14", u""_s},
    };
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(text(name), caption) << name;

    EXPECT_EQ(f.windowTitle(), u"ZUNBRIK - Tocsinel"_s);
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "Memo2")), IsEmpty());
    // Only the second and third ping entries are fixed; the first must merely be non-empty.
    const QStringList pingDevices = listLines(control<QPlainTextEdit>(f, "Memo3"));
    ASSERT_EQ(pingDevices.size(), 3);
    EXPECT_FALSE(pingDevices[0].isEmpty());
    EXPECT_EQ(pingDevices[1], u"8.8.8.8"_s);
    EXPECT_EQ(pingDevices[2], u"8.8.4.4"_s);
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "Memo4")),
                ElementsAre(u"05001111111"_s, u"05002222222"_s, u"05003333333"_s));
    EXPECT_THAT(listLines(control<QPlainTextEdit>(f, "Memo5")),
                ElementsAre(u"06001111111"_s, u"06002222222"_s, u"06003333333"_s));
    EXPECT_EQ(control<SpinEdit>(f, "SpinEdit1")->text(), u"26"_s);
    EXPECT_EQ(control<SpinEdit>(f, "SpinEditInterval")->text(), u"600"_s);
    EXPECT_EQ(f.Countdown(), 600);
    EXPECT_EQ(control<QLineEdit>(f, "Edit3")->text(), u"1"_s);
    EXPECT_EQ(control<QLineEdit>(f, "Edit1")->text(), u"1"_s);
    EXPECT_EQ(control<QLineEdit>(f, "Edit4")->text(), u"1"_s);
    EXPECT_EQ(f.settings().retryWaitMs(), 1000);
    const QString scriptShown = control<QLineEdit>(f, "Edit9")->text();
    EXPECT_TRUE(scriptShown.startsWith(u"http://"_s));
    EXPECT_TRUE(scriptShown.endsWith(u"/email.php"_s));
    // The example script address must never reach a real host: a name under ".invalid"
    // never resolves. The control and the key table agree on it.
    const QUrl script(scriptShown);
    EXPECT_EQ(script.scheme(), u"http"_s);
    EXPECT_TRUE(script.host().endsWith(u".invalid"_s)) << script.host().toStdString();
    EXPECT_EQ(script.path(), u"/email.php"_s);
    EXPECT_EQ(SettingValue(scriptShown), settingKey(SettingId::AlarmScript).initial);
    EXPECT_EQ(control<SpinEdit>(f, "SpinEdit2")->text(), u"30"_s);
    const QComboBox* modemPorts = control<QComboBox>(f, "ComboBox1");
    EXPECT_EQ(modemPorts->currentText(), u"COM1"_s);
    // The combo box is editable, so a port outside COM1 to COM9 can be typed, as the
    // ModemPortTyped row does.
    EXPECT_TRUE(modemPorts->isEditable());
    QStringList items;
    for (int i = 0; i < modemPorts->count(); ++i)
        items << modemPorts->itemText(i);
    EXPECT_EQ(items, (QStringList{u"COM1"_s, u"COM2"_s, u"COM3"_s, u"COM4"_s, u"COM5"_s, u"COM6"_s,
                                  u"COM7"_s, u"COM8"_s, u"COM9"_s}));
    EXPECT_EQ(control<QTabWidget>(f, "PageControl1")->count(), 1);
    EXPECT_EQ(control<QTabWidget>(f, "PageControl1")->tabText(0), u"Dial Settings"_s);
    for (const QAbstractButton* unchecked : std::initializer_list<const QAbstractButton*>{
             control<QCheckBox>(f, "CheckBox1"), control<QCheckBox>(f, "CheckBox2"),
             control<QCheckBox>(f, "CheckBox3"), control<QCheckBox>(f, "CheckBox4"),
             control<QCheckBox>(f, "CheckBoxDial"), control<QRadioButton>(f, "RadioButton2")})
        EXPECT_FALSE(unchecked->isChecked()) << unchecked->objectName().toStdString();
    EXPECT_TRUE(control<QCheckBox>(f, "CheckBoxPlay")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(f, "RadioButton1")->isChecked());
    EXPECT_TRUE(control<QLabel>(f, "Label6")->isHidden());
    EXPECT_TRUE(control<QCheckBox>(f, "CheckBox2")->isHidden());
    EXPECT_TRUE(control<QCheckBox>(f, "CheckBox3")->isVisible());
    EXPECT_EQ(control<ConsoleView>(f, "Memo1")->shownText(), u" "_s);
    EXPECT_FALSE(f.isMinimized());
    // The window opens at its design size: the width is checked on the window itself, the height
    // on its central widget.
    EXPECT_EQ(f.width(), TAppForm::DesignWidth);
    EXPECT_EQ(f.centralWidget()->height(), TAppForm::DesignHeight);

    // Showing the form with its initial values writes no file; the file appears only with the
    // first change and holds just that key.
    EXPECT_FALSE(settingsExist());
    clickButton(control<QCheckBox>(f, "CheckBox4"));
    EXPECT_EQ(settingsBytes(), QByteArray("\xEF\xBB\xBF[Settings]\r\nRestart=True\r\n\r\n"));
}

TEST_F(AppFormTest, AFileThatIsNotUtf8IsMovedAsideAndInitialValuesShow)
{
    // 0xC3 must be followed by a UTF-8 continuation byte and 0x28 is not one, so the file as a
    // whole is not valid UTF-8.
    const QByteArray broken("\xEF\xBB\xBF[Settings]\r\nTimeout=9\r\nAlarm Script=\xC3\x28\r\n");
    writeSettingsBytes(broken);

    const TAppForm& f = createForm();

    // The unreadable file is renamed with ".bad" appended, its bytes unchanged, so settings.ini
    // itself is gone.
    EXPECT_FALSE(settingsExist());
    EXPECT_EQ(readBytes(settingsPath() + u".bad"_s), broken);
    EXPECT_EQ(control<QLineEdit>(f, "Edit3")->text(), u"1"_s);
    EXPECT_TRUE(control<QLineEdit>(f, "Edit9")->text().endsWith(u"/email.php"_s));
    // Said before the first check: a box and a red line, both naming the two files.
    const QString said = u"The settings file %1 could not be read: it is kept as %1.bad and the "
                         "initial settings are used"_s.arg(settingsPath());
    EXPECT_THAT(colouredConsole(f.console()).mid(1), ElementsAre(u"{R}> "_s + said));
    // Long enough for the answerer's 10 ms timer to poll several times. It still records no box,
    // because the warning is not modal, and shownBoxes() finds it instead.
    QTest::qWait(50);
    EXPECT_TRUE(m_modals->boxes().isEmpty());
    const QList<QMessageBox*> boxes = shownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Warning);
    EXPECT_EQ(boxes[0]->text(), said);
}

// ---- writes that fail ----

namespace {

// One way to make writes fail. breakFolder runs after the form has loaded, so only the writes are
// affected.
struct WriteFailure
{
    const char* name;
    // Makes the next write of settings.ini fail; the program folder is "folder".
    std::function<void(const QString& folder)> breakFolder;
};

void PrintTo(const WriteFailure& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsWriteFailureTest : public AppFormTest,
                                 public ::testing::WithParamInterface<WriteFailure>
{
};

// Either the program folder is removed, so the file cannot be created, or settings.ini is replaced
// by a folder that holds another folder, so no file can be written at that path.
const WriteFailure writeFailures[] = {
    {"DataFolderRemoved", [](const QString& folder) { QDir(folder).removeRecursively(); }},
    {"SettingsFileIsAFolder",
     [](const QString& folder) {
         QFile::remove(folder + u"/settings.ini"_s);
         QDir().mkpath(folder + u"/settings.ini/inside"_s);
     }},
};

} // namespace

// A failing write is said once per episode: one box that takes no keystrokes and one red
// console line, which stays while the episode lasts; every change stays in the working copy
// and the next write that succeeds stores them all and ends the episode.
TEST_P(SettingsWriteFailureTest, SaidOncePerEpisodeAndTheNextGoodWriteSavesEveryChange)
{
    // The device lists and the script are empty, so the cycle started below has nothing listed to
    // check.
    writeSettings(
        {u"[Settings]"_s, u"Retry=2"_s, u"AC Devices="_s, u"Ping Devices="_s, u"Alarm Script="_s});
    TAppForm& f = createForm();
    showForm();
    // The folder is broken only after createForm(), so loading succeeds and the first failing
    // write is the check box click.
    GetParam().breakFolder(programFolder());
    const auto failureLines = [&] {
        return colouredConsole(f.console()).filter(u"> Cannot write the settings file"_s);
    };

    clickButton(control<QCheckBox>(f, "CheckBox3"));
    auto* retry = control<QLineEdit>(f, "Edit1");
    replaceText(retry, u"45"_s);
    // Each keystroke of "45" is another failing write; the wait lets any box appear and the
    // answerer poll.
    QTest::qWait(50);

    EXPECT_TRUE(m_modals->boxes().isEmpty()) << "a modal box took the keystrokes";
    ASSERT_EQ(shownBoxes().size(), 1);
    EXPECT_EQ(shownBoxes()[0]->icon(), QMessageBox::Critical);
    EXPECT_TRUE(shownBoxes()[0]->text().contains(u"settings.ini"_s))
        << shownBoxes()[0]->text().toStdString();
    // The field received both keys, so the box did not take the keyboard away in mid-typing.
    EXPECT_EQ(retry->text(), u"45"_s);
    // The box is shown without taking the keyboard from the field (where the platform lets a
    // window decide that; the offscreen one activates every window).
    EXPECT_TRUE(shownBoxes()[0]->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(shownBoxes()[0]->isModal());
    // Three failed writes give one red line, because the episode is said only once.
    ASSERT_EQ(failureLines().size(), 1);
    EXPECT_TRUE(failureLines()[0].startsWith(u"{R}"_s));
    // The change is kept in the working copy although the file could not take it.
    EXPECT_TRUE(f.settings().flag(SettingId::SingleRoom));

    // A cycle empties the console; the line of the episode in progress comes back.
    f.BitBtn1Click();
    // Two snapshots mark the end of the cycle's two checks. By then the cycle has emptied the
    // console and put the episode's line back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.logList().snapshotCount() >= 2; }, 20000));
    EXPECT_EQ(failureLines().size(), 1);

    // Repair the folder; the next change writes the earlier ones too and ends the episode.
    QDir(programFolder() + u"/settings.ini"_s).removeRecursively();
    // Removing the folder named settings.ini and recreating the program folder undoes either kind
    // of break.
    QDir().mkpath(programFolder());
    replaceText(control<QLineEdit>(f, "Edit4"), u"5"_s);
    // The single write for Wait carries SingleRoom and Retry as well, since they stayed in the
    // working copy.
    EXPECT_EQ(storedValue(u"SingleRoom"_s), u"True"_s);
    EXPECT_EQ(storedValue(u"Retry"_s), u"45"_s);
    EXPECT_EQ(storedValue(u"Wait"_s), u"5"_s);

    // A new failure is a new episode, said again.
    for (QMessageBox* box : shownBoxes())
        box->close();
    // With the old box closed, breaking the folder again starts a second episode.
    GetParam().breakFolder(programFolder());
    clickButton(control<QCheckBox>(f, "CheckBox4"));
    QTest::qWait(50);
    EXPECT_EQ(shownBoxes().size(), 1);
    // The first episode's line is still in the console, so the new episode makes two.
    EXPECT_EQ(failureLines().size(), 2);
}

// Each cause runs the whole episode test, named after its row.
INSTANTIATE_TEST_SUITE_P(Causes, SettingsWriteFailureTest, ::testing::ValuesIn(writeFailures),
                         [](const auto& info) { return std::string(info.param.name); });
