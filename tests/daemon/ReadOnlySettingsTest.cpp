// The monitor core with read-only settings, as the service runs it: settings.ini is never
// written, not at start-up, not by a change, and a reload takes the file as it is now.
#include "support/AlarmOutputsRecorder.h"
#include "support/ConsoleText.h"
#include "support/QtPrinters.h"

#include "console/EventConsole.h"
#include "monitor/CheckCycle.h"
#include "monitor/Monitor.h"
#include "settings/MonitorSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using Access = Monitor::SettingsAccess;

namespace {

class ReadOnlySettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir(m_dir.path()).mkpath(u"logs"_s)); }

    Monitor::Paths paths() const
    {
        return {m_dir.filePath(u"tocsineld"_s), m_dir.path() + u'/', m_dir.path() + u"/logs/"_s};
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

    QTemporaryDir m_dir;
    AlarmOutputsRecorder m_outputs;
};

// Every line here is one that the window's start-up writes back in another form.
const QStringList WrittenBackAtStart = {u"Check Interval=5"_s,           u"Alarm Temperature=+27"_s,
                                        u"Call Duration=$10"_s,          u"AC Devices=10.0.0.1;"_s,
                                        u"Ping Devices=127.0.0.1 me;"_s, u"VCL=0x1"_s};

TEST_F(ReadOnlySettingsTest, StartUpTakesTheValuesAndWritesNothing)
{
    writeSettings(WrittenBackAtStart);
    const QByteArray before = settingsBytes();
    {
        // The window's mode writes back (the same file, for contrast) ...
        Monitor window(paths(), m_outputs);
        EXPECT_NE(settingsBytes(), before);
    }
    writeSettings(WrittenBackAtStart);
    Monitor monitor(paths(), m_outputs, Access::ReadOnly);
    EXPECT_EQ(settingsBytes(), before);
    EXPECT_EQ(monitor.settingsOpenResult(), SettingsStore::OpenResult::Loaded);
    // ... and the values are those the controls would show.
    const MonitorSettings& s = monitor.settings();
    EXPECT_EQ(s.checkInterval(), 10);
    EXPECT_EQ(s.text(SettingId::CallDuration), u"16"_s);
    EXPECT_EQ(s.lines(SettingId::AcDevices), QStringList{u"10.0.0.1"_s});
    EXPECT_EQ(s.text(SettingId::AlarmTemperature), u"27"_s);
}

TEST_F(ReadOnlySettingsTest, ChangesStayInMemory)
{
    writeSettings({u"Check Interval=60"_s});
    const QByteArray before = settingsBytes();
    Monitor monitor(paths(), m_outputs, Access::ReadOnly);
    monitor.settings().setText(SettingId::CheckInterval, u"42"_s);
    monitor.settings().setFlag(SettingId::Mobile, false);
    monitor.settings().setLines(SettingId::PingDevices, {u"127.0.0.1"_s});
    monitor.settings().setInteger(SettingId::Theme, 1);
    EXPECT_EQ(monitor.settings().checkInterval(), 42);
    EXPECT_EQ(settingsBytes(), before);
}

// A missing file stays missing.
TEST_F(ReadOnlySettingsTest, MissingFileIsNotCreated)
{
    Monitor monitor(paths(), m_outputs, Access::ReadOnly);
    monitor.settings().setText(SettingId::Timeout, u"3"_s);
    EXPECT_EQ(monitor.settingsOpenResult(), SettingsStore::OpenResult::Missing);
    EXPECT_FALSE(QFileInfo::exists(settingsPath()));
}

// A reload takes the file as it is now: changed keys signal their change (the countdown takes
// a new interval at once), a key gone from the file is back at its initial value, and nothing
// is written.
TEST_F(ReadOnlySettingsTest, ReloadTakesTheFileAsItIsNow)
{
    writeSettings({u"Check Interval=600"_s, u"Timeout=7"_s, u"Retry=3"_s, u"Parallel Ping=0"_s});
    Monitor monitor(paths(), m_outputs, Access::ReadOnly);
    monitor.start();
    EXPECT_EQ(monitor.cycle().countdown(), 600);
    EXPECT_FALSE(monitor.cycle().parallelPing());

    writeSettings({u"Check Interval=5"_s, u"Retry=3"_s, u"Parallel Ping=1"_s});
    const QByteArray edited = settingsBytes();
    QSignalSpy changes(&monitor.settings(), &MonitorSettings::changed);
    EXPECT_TRUE(monitor.reloadSettings().taken());

    QList<SettingId> changed;
    for (const QList<QVariant>& change : std::as_const(changes))
        changed << change.at(0).value<SettingId>();
    EXPECT_THAT(changed,
                ::testing::UnorderedElementsAre(SettingId::CheckInterval, SettingId::Timeout,
                                                SettingId::ParallelPing));
    EXPECT_EQ(monitor.cycle().countdown(), 10);
    EXPECT_TRUE(monitor.cycle().countdownRunning());
    EXPECT_EQ(monitor.settings().text(SettingId::Timeout), u"1"_s) << "the initial time-out";
    EXPECT_TRUE(monitor.cycle().parallelPing());
    EXPECT_EQ(settingsBytes(), edited);
}

// A file damaged since start-up is left as it is at the reload, and the settings in force
// stay: the reload says why in one red line.
TEST_F(ReadOnlySettingsTest, ReloadOfADamagedFileKeepsTheSettingsInForce)
{
    writeSettings({u"Check Interval=30"_s});
    Monitor monitor(paths(), m_outputs, Access::ReadOnly);
    monitor.start();
    const QByteArray damaged = "\xFF\xFE\x00\x01";
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    monitor.console().clearConsole();
    const Monitor::ReloadOutcome outcome = monitor.reloadSettings();
    EXPECT_FALSE(outcome.taken());
    EXPECT_EQ(outcome.refusal,
              u"cannot read the settings file %1: not UTF-8 text"_s.arg(settingsPath()));
    EXPECT_THAT(
        colouredConsole(monitor.console()).filter(u"}> "_s),
        ::testing::ElementsAre(u"{R}> The settings in force are kept: "_s + outcome.refusal));
    EXPECT_FALSE(QFileInfo::exists(settingsPath() + u".bad"_s));
    EXPECT_EQ(settingsBytes(), damaged);
    EXPECT_EQ(monitor.cycle().countdown(), 30);
    EXPECT_EQ(monitor.settings().checkInterval(), 30);
}

} // namespace
