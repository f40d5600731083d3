// The monitor core with no window: settings taken from the file at start-up, and whole check
// cycles against fake peers on loopback.
#include "support/AlarmOutputsRecorder.h"
#include "support/ConsoleText.h"
#include "support/FakeUnit.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"

#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/CheckCycle.h"
#include "monitor/Monitor.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

class MonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(u"logs"_s));
    }

    Monitor::Paths paths() const
    {
        return {m_dir.filePath(u"tocsinel"_s), m_dir.path() + u'/', m_dir.path() + u"/logs/"_s};
    }
    QString settingsPath() const { return m_dir.filePath(u"settings.ini"_s); }

    void writeSettings(const QStringList& lines) const
    {
        QByteArray bytes = "\xEF\xBB\xBF[Settings]\r\n";
        for (const QString& line : lines)
            bytes += line.toUtf8() + "\r\n";
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray settingsBytes() const
    {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool runCycle(Monitor& monitor)
    {
        CheckCycle& cycle = monitor.cycle();
        cycle.startManualCheck();
        return QTest::qWaitFor(
            [&] {
                return cycle.manualCheckEnabled() && !cycle.cycleRunning() &&
                       cycle.workersRunning() == 0;
            },
            30000);
    }

    QTemporaryDir m_dir;
    AlarmOutputsRecorder m_outputs;
};

struct LoadCase
{
    const char* name;
    QString stored;  // the line in the file
    QString shown;   // what the working copy holds afterwards (lists joined by "|")
    QString written; // the line in the file afterwards
};

void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class MonitorLoadTest : public MonitorTest, public ::testing::WithParamInterface<LoadCase>
{
};

// Each key is taken as its control takes it, and written back in the form its change handler
// writes, only where that differs from the file.
TEST_P(MonitorLoadTest, TakesTheKeyAsItsControlAndWritesBackTheHandlersForm)
{
    const LoadCase& c = GetParam();
    writeSettings({c.stored});
    Monitor monitor(paths(), m_outputs);
    EXPECT_FALSE(monitor.startupWriteFailure());
    const QString key = c.stored.section(u'=', 0, 0);
    const SettingKey* found = nullptr;
    for (const SettingKey& k : settingKeys())
        if (k.name == key)
            found = &k;
    ASSERT_NE(found, nullptr);
    const MonitorSettings& s = monitor.settings();
    EXPECT_TRUE(s.loaded(found->id));
    QString shown;
    switch (found->form) {
    case SettingForm::Flag:
        shown = s.flag(found->id) ? u"on"_s : u"off"_s;
        break;
    case SettingForm::List:
        shown = s.lines(found->id).join(u'|');
        break;
    default:
        shown = found->id == SettingId::FormHeight || found->id == SettingId::Theme
                    ? QString::number(s.integer(found->id))
                    : s.text(found->id);
        break;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(settingsBytes(), "\xEF\xBB\xBF[Settings]\r\n" + c.written.toUtf8() + "\r\n" +
                                   (c.written == c.stored ? "" : "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MonitorLoadTest,
    ::testing::Values(
        LoadCase{"IntervalBelowTen", u"Check Interval=5"_s, u"10"_s, u"Check Interval=10"_s},
        // A number key without a whole number holds its initial value; the file keeps the text.
        LoadCase{"IntervalNotANumber", u"Check Interval=soon"_s, u"600"_s,
                 u"Check Interval=soon"_s},
        LoadCase{"IntervalInHex", u"Check Interval=0x20"_s, u"32"_s, u"Check Interval=32"_s},
        LoadCase{"IntervalAsWritten", u"Check Interval=60"_s, u"60"_s, u"Check Interval=60"_s},
        LoadCase{"AlarmTemperatureDecimal", u"Alarm Temperature=26.5"_s, u"26"_s,
                 u"Alarm Temperature=26.5"_s},
        LoadCase{"AlarmTemperaturePlus", u"Alarm Temperature=+30"_s, u"30"_s,
                 u"Alarm Temperature=30"_s},
        LoadCase{"CallDurationNotANumber", u"Call Duration=abc"_s, u"30"_s, u"Call Duration=abc"_s},
        LoadCase{"CallDurationHex", u"Call Duration=$10"_s, u"16"_s, u"Call Duration=16"_s},
        LoadCase{"TimeoutWithBlanks", u"Timeout= 3 "_s, u"1"_s, u"Timeout= 3 "_s},
        LoadCase{"TextAsItStands", u"Alarm Script= x.sh "_s, u" x.sh "_s, u"Alarm Script= x.sh "_s},
        LoadCase{"FlagExact", u"Mobile=True"_s, u"on"_s, u"Mobile=True"_s},
        LoadCase{"FlagOtherSpelling", u"Play=false"_s, u"on"_s, u"Play=false"_s},
        LoadCase{"ListTrailingSeparator", u"AC Devices=10.0.0.1;"_s, u"10.0.0.1"_s,
                 u"AC Devices=10.0.0.1"_s},
        LoadCase{"ThemeInHex", u"VCL=0x1"_s, u"1"_s, u"VCL=1"_s},
        LoadCase{"HeightOnlyRead", u"Form Height=0x100"_s, u"256"_s, u"Form Height=0x100"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// What the user should know of the settings in force is said in red when the monitor starts,
// and again when the settings are read anew: a file kept aside, a settings file not used, and
// each number key without a whole number with the value used instead. A reload of a file with
// such a number is refused whole, in one red line naming each key, and changes nothing.
TEST_F(MonitorTest, SettingsNoticesAreSaidAtStartAndAfterAReload)
{
    const QByteArray damaged = "\xEF\xBB\xBF[Settings]\r\nTimeout=\xC3\x28\r\n";
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    Monitor::Paths where = paths();
    where.ignoredSettingsFile = u"/opt/tocsinel/settings.ini"_s;
    Monitor monitor(where, m_outputs);
    monitor.start();

    const QString keptAside = u"> The settings file %1 could not be read: it is kept as %1.bad "
                              "and the initial settings are used"_s.arg(settingsPath());
    const QString notUsed = u"> The settings file /opt/tocsinel/settings.ini is not used because "
                            "its folder cannot be written: the settings are read from and written "
                            "to %1"_s.arg(settingsPath());
    // (After the empty line the console starts with.)
    EXPECT_THAT(colouredConsole(monitor.console()).filter(u"}> "_s),
                ElementsAre(u"{R}"_s + keptAside, u"{R}"_s + notUsed));

    monitor.console().clearConsole();
    writeSettings(
        {u"Retry=3x"_s, u"Wait=1"_s, u"Alarm Temperature="_s + QString(100, u'9') + u"7"_s});
    EXPECT_FALSE(monitor.reloadSettings().taken());
    EXPECT_THAT(colouredConsole(monitor.console()).filter(u"}> "_s),
                ElementsAre(u"{R}> The settings in force are kept: in the settings file "_s +
                            settingsPath() + u", setting \"Alarm Temperature\" holds \""_s +
                            QString(64, u'9') +
                            u"...\", which is not a whole number; setting \"Retry\" holds "
                            "\"3x\", which is not a whole number"_s));
    EXPECT_EQ(monitor.settings().text(SettingId::Wait), u"1"_s) << "the initial wait";
    EXPECT_EQ(monitor.settings().text(SettingId::Retry), u"1"_s) << "the initial retries";

    monitor.console().clearConsole();
    writeSettings({u"Retry=3"_s, u"Wait=2"_s});
    EXPECT_TRUE(monitor.reloadSettings().taken());
    EXPECT_THAT(colouredConsole(monitor.console()).filter(u"}> "_s),
                ElementsAre(u"{R}"_s + notUsed));
    EXPECT_EQ(monitor.settings().text(SettingId::Retry), u"3"_s);
    EXPECT_EQ(monitor.settings().text(SettingId::Wait), u"2"_s);
}

// Taking the settings at start-up changes nothing in a file that already holds every key in
// its written form: not a byte, and no write at all (the file keeps its time).
TEST_F(MonitorTest, FileInWrittenFormIsNotWrittenAtStart)
{
    writeSettings({u"Alarm Temperature=26"_s, u"Check Interval=600"_s, u"Timeout=1"_s,
                   u"AC Devices=10.0.0.1;10.0.0.2"_s, u"Mobile=False"_s, u"VCL=1"_s});
    const QByteArray before = settingsBytes();
    const QDateTime modified = QFileInfo(settingsPath()).lastModified();
    QTest::qWait(20);
    Monitor monitor(paths(), m_outputs);
    EXPECT_EQ(settingsBytes(), before);
    EXPECT_EQ(QFileInfo(settingsPath()).lastModified(), modified);
}

// A whole cycle with no window: an over-temperature unit, the alarm script, a host that
// answers; both snapshots in log.txt and the countdown armed again.
TEST_F(MonitorTest, RunsAWholeCycleWithoutAWindow)
{
    FakeUnit unit(FakeUnit::reading("Unit On", "30"));
    LoopbackHttpServer script([](const httplib::Request&, httplib::Response& response) {
        response.set_content("OK", "text/plain");
    });
    writeSettings({u"Alarm Temperature=26"_s, u"Check Interval=600"_s, u"Wait=0"_s,
                   u"AC Devices="_s + unit.address(), u"Ping Devices="_s,
                   u"Alarm Script="_s + script.url(u"/alarm.php"_s), u"Dial=False"_s});
    Monitor monitor(paths(), m_outputs);
    monitor.start();
    EXPECT_TRUE(monitor.cycle().countdownRunning());
    EXPECT_EQ(monitor.cycle().countdown(), 600);

    ASSERT_TRUE(runCycle(monitor));
    const QString status = u"> "_s + unit.address() + u" Status: Unit On"_s;
    const QString temperature = u"> "_s + unit.address() + u" Temperature: 30"_s;
    EXPECT_THAT(consoleMessages(monitor.console()),
                ElementsAre(status, temperature, u"> Air Conditioner ALARM!"_s,
                            u"> Script successfully sent."_s));
    EXPECT_EQ(m_outputs.restoreCount(), 1);
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].params.find("problem")->second, "ac");
    EXPECT_EQ(monitor.log().snapshotCount(), 2);
    QStringList logged;
    for (const QString& line : monitor.log().lines())
        logged << (line.startsWith(u"Log Count"_s) ? line : messageOf(line));
    EXPECT_THAT(logged, ElementsAre(u"Log Count: 1"_s, status, temperature,
                                    u"> Air Conditioner ALARM!"_s,
                                    u"> Script successfully sent."_s, u"Log Count: 2"_s, status,
                                    temperature, u"> Air Conditioner ALARM!"_s,
                                    u"> Script successfully sent."_s));
    EXPECT_TRUE(monitor.cycle().countdownRunning());
}

// The countdown follows the interval whoever changes it: the core listens to its settings.
TEST_F(MonitorTest, CountdownFollowsTheIntervalSetting)
{
    Monitor monitor(paths(), m_outputs);
    monitor.start();
    EXPECT_EQ(monitor.cycle().countdown(), 600);
    monitor.settings().setText(SettingId::CheckInterval, u"42"_s);
    EXPECT_EQ(monitor.cycle().countdown(), 42);
    EXPECT_TRUE(monitor.cycle().countdownRunning());
}

} // namespace
