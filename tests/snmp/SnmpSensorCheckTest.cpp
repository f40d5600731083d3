// SNMP sensors in real check cycles against a real snmpd: the console lines, the alarm, the
// masked community everywhere a line leaves the program, and the private settings file.
#include "SnmpAgent.h"

#include "monitor/MonitorRig.h"
#include "support/ConsoleText.h"

#include "monitor/CheckCycle.h"
#include "settings/MonitorSettings.h"

#include <QFile>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

// Each test starts a real snmpd and a rig holding the agent's SNMPv3 user and passwords, so
// version 3 lines can authenticate. Without snmpd the test is skipped before the agent starts.
class SnmpSensorCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!SnmpAgent::available())
            GTEST_SKIP() << "snmpd is not installed (Debian package snmpd)";
        QString log;
        ASSERT_TRUE(agent.start(&log)) << log.toStdString();
        // A limit of 26 puts 23.5, 22 and 24 below it and 30.1 above it.
        rig.set(SettingId::AlarmTemperature, u"26"_s);
        rig.set(SettingId::SnmpUser, QString::fromLatin1(SnmpAgent::User));
        rig.set(SettingId::SnmpAuthPassword, QString::fromLatin1(SnmpAgent::AuthPassword));
        rig.set(SettingId::SnmpPrivacyPassword, QString::fromLatin1(SnmpAgent::PrivacyPassword));
    }

    // The line with the community in clear, as a user would type it.
    QString line(const QString& community, const QString& rest) const
    {
        return u"snmp://%1@127.0.0.1:%2/%3"_s.arg(community).arg(agent.port()).arg(rest);
    }
    // The same line as the program shows it, with the community replaced by three stars.
    QString shown(const QString& rest) const
    {
        return u"snmp://***@127.0.0.1:%1/%2"_s.arg(agent.port()).arg(rest);
    }
    // Clearing the console first keeps the returned messages to this cycle's own.
    QStringList cycle(const QStringList& units)
    {
        rig.console().clearConsole();
        rig.set(SettingId::AcDevices, units);
        EXPECT_TRUE(rig.runCycle());
        return consoleMessages(rig.console());
    }

    SnmpAgent agent;
    MonitorRig rig;
};

TEST_F(SnmpSensorCheckTest, TemperatureWithinLimitsOverTheAlarmAndUnreadable)
{
    const QString community = QString::fromLatin1(SnmpAgent::Community);
    const QString rest = QString::fromLatin1(SnmpAgent::TemperatureOid) + u"?status="_s +
                         QString::fromLatin1(SnmpAgent::StatusOid) + u"&scale=0.1"_s;
    // Scale 0.1 turns the served integer 235 into 23.5, below 26, so no alarm.
    agent.setTemperature("integer", "235");
    agent.setStatus("string", "Unit On");
    EXPECT_THAT(cycle({line(community, rest)}),
                ElementsAre(u"> "_s + shown(rest) + u" Status: Unit On"_s,
                            u"> "_s + shown(rest) + u" Temperature: 23.5"_s));
    EXPECT_FALSE(consoleMessages(rig.console()).contains(u"> Air Conditioner ALARM!"_s));

    // 301 times 0.1 is 30.1, over 26. An integer status is shown as its bare number.
    agent.setTemperature("integer", "301");
    agent.setStatus("integer", "3");
    EXPECT_THAT(cycle({line(community, rest)}),
                ElementsAre(u"> "_s + shown(rest) + u" Status: 3"_s,
                            u"> "_s + shown(rest) + u" Temperature: 30.1"_s,
                            u"> Air Conditioner ALARM!"_s));

    // A string where a number is expected fails the temperature reading, and the check still ends
    // in the alarm.
    agent.setTemperature("string", "out of order");
    const QStringList unreadable = cycle({line(community, rest)});
    EXPECT_THAT(unreadable.value(1).toStdString(),
                ::testing::EndsWith("Temperature: SNMP Error: not a temperature"));
    EXPECT_TRUE(unreadable.contains(u"> Air Conditioner ALARM!"_s));

    // The community reached neither the console, nor the log file, nor the alarm's outputs.
    EXPECT_FALSE(rig.logFileLines().join(u'\n').contains(community));
}

// Four lines in one cycle: the right community, a wrong one, a version 3 line whose community goes
// unused, and a preset named instead of an OID.
TEST_F(SnmpSensorCheckTest, CommunitiesVersionsAndPresetBesideAWebUnitLine)
{
    agent.setTemperature("integer", "22");
    agent.setUpsBatteryTemperature("integer", "24");
    const QString oid = QString::fromLatin1(SnmpAgent::TemperatureOid);
    const QStringList messages = cycle({
        line(QString::fromLatin1(SnmpAgent::Community), oid),
        line(u"wrong-community"_s, oid),
        line(u"ignored"_s, oid + u"?version=3"_s),
        line(QString::fromLatin1(SnmpAgent::Community), u"ups-battery-temperature"_s),
    });
    // The wrong community shows as Connection Error, not an SNMP error, because the agent sends
    // nothing back. The preset reads 24 from upsBatteryTemperature.0. The alarm comes even though
    // each reading is below 26, with one line unreadable.
    EXPECT_THAT(messages,
                ElementsAre(u"> "_s + shown(oid) + u" Temperature: 22"_s,
                            u"> "_s + shown(oid) + u" Temperature: Connection Error"_s,
                            u"> "_s + shown(oid + u"?version=3"_s) + u" Temperature: 22"_s,
                            u"> "_s + shown(u"ups-battery-temperature"_s) + u" Temperature: 24"_s,
                            u"> Air Conditioner ALARM!"_s));

    // Only the version 3 line uses the auth password, so changing it turns the same line into an
    // authentication failure.
    rig.set(SettingId::SnmpAuthPassword, u"wrong-auth-password"_s);
    EXPECT_THAT(cycle({line(u"x"_s, oid + u"?version=3"_s)}).value(0).toStdString(),
                ::testing::EndsWith("Temperature: SNMP Error: authentication failure"));
}

TEST_F(SnmpSensorCheckTest, RetriesAndSingleRoomAsForAWebUnit)
{
    // Both lines have the same shown form once the community is masked, so the counts below tell
    // them apart only by their reading text.
    rig.set(SettingId::Retry, u"3"_s);
    rig.set(SettingId::SingleRoom, true);
    agent.setTemperature("integer", "22");
    const QString oid = QString::fromLatin1(SnmpAgent::TemperatureOid);
    const QStringList messages = cycle(
        {line(u"wrong-community"_s, oid), line(QString::fromLatin1(SnmpAgent::Community), oid)});
    // Three attempts at the silent one, then a good reading: one good unit is enough.
    EXPECT_EQ(messages.count(u"> "_s + shown(oid) + u" Temperature: Connection Error"_s), 3);
    EXPECT_EQ(messages.count(u"> "_s + shown(oid) + u" Temperature: 22"_s), 1);
    EXPECT_FALSE(messages.contains(u"> Air Conditioner ALARM!"_s));
}

// The file is loosened by hand first. A web unit line leaves the read bit for others, and only the
// SNMP line, whose community is a secret, makes the file drop its group and other bits.
TEST_F(SnmpSensorCheckTest, SettingsFileBecomesPrivateOnceItHoldsASecret)
{
    const QString file = rig.dataFolder() + u"settings.ini"_s;
    // With both passwords empty, the community in the SNMP line is the only secret the file can
    // hold.
    rig.set(SettingId::SnmpAuthPassword, QString());
    rig.set(SettingId::SnmpPrivacyPassword, QString());
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther);
    // A web unit line holds no secret, so the loosened permissions stay.
    rig.set(SettingId::AcDevices, QStringList{u"10.0.0.5"_s});
    EXPECT_TRUE(QFile::permissions(file) & QFile::ReadOther);
    rig.set(SettingId::AcDevices, QStringList{u"snmp://c@127.0.0.1/1.3.6.1.2.1.1.0"_s});
    // Qt reports the owner's bits twice (as the owner and as this user): the group and the
    // others must have none.
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Masking with the group and other bits alone leaves aside how Qt reports the owner.
    EXPECT_EQ(QFile::permissions(file) & others, QFileDevice::Permissions());
    EXPECT_TRUE(QFile::permissions(file) & QFile::ReadOwner);
}

} // namespace
