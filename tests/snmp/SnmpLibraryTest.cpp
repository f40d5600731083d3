// net-snmp is loaded at the first SNMP reading, never for a check without SNMP lines; when it
// cannot be loaded, each SNMP line fails its reading with the reason, the web units of the same
// check still read, and the cycle completes. Both run in a child run of this program, which
// links no net-snmp itself (as the programs do not), so that what the other tests loaded
// cannot hide what a check loads.
#include "SnmpAgent.h"

#include "monitor/MonitorRig.h"
#include "support/ChildRun.h"
#include "support/ConsoleText.h"
#include "support/FakeUnit.h"

#include "snmp/SnmpSensorLine.h"

#include <QFile>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

// Set in the environment of the child runs only.
constexpr char UnusableMark[] = "TOCSINEL_SNMP_UNUSABLE_LIBRARY_CHILD";
constexpr char LoadingMark[] = "TOCSINEL_SNMP_LIBRARY_LOADING_CHILD";

bool netSnmpMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libnetsnmp.so");
}

// An SNMP line to a loopback port where no agent listens: loading the library comes before
// any traffic, so no agent is needed to see whether it is loaded.
QString unansweredSnmpLine()
{
    return u"snmp://secret-community@127.0.0.1:%1/1.3.6.1.4.1.99999.1.1"_s.arg(freeUdpPort());
}

QStringList cycle(MonitorRig& rig, const QStringList& units)
{
    rig.console().clearConsole();
    rig.set(SettingId::AcDevices, units);
    EXPECT_TRUE(rig.runCycle());
    return consoleMessages(rig.console());
}

// The child's library path holds a libnetsnmp.so.40 without net-snmp's functions.
class UnusableLibraryCheck : public ::testing::Test
{
public:
    void TestBody() override
    {
        const FakeUnit unit(FakeUnit::reading("Unit On", "22.5"));
        MonitorRig rig;
        rig.set(SettingId::AlarmTemperature, u"26"_s);
        rig.set(SettingId::Retry, u"2"_s);
        const QString snmp = unansweredSnmpLine();
        const QString shown = shownUnitLine(snmp);
        const QString failure = u"SNMP library unavailable: libnetsnmp.so.40 lacks a function "
                                u"this program uses"_s;
        // Every attempt fails the same way, before and after the web unit; the web unit reads.
        EXPECT_THAT(cycle(rig, {snmp, unit.address(), snmp + u"?version=3"_s}),
                    ElementsAre(u"> "_s + shown + u" Temperature: "_s + failure,
                                u"> "_s + shown + u" Temperature: "_s + failure,
                                u"> "_s + unit.address() + u" Status: Unit On"_s,
                                u"> "_s + unit.address() + u" Temperature: 22.5"_s,
                                u"> "_s + shown + u"?version=3 Temperature: "_s + failure,
                                u"> "_s + shown + u"?version=3 Temperature: "_s + failure,
                                u"> Air Conditioner ALARM!"_s));
        // The next check says the same: the failure is kept, not retried into a crash.
        EXPECT_THAT(cycle(rig, {snmp}).value(0).toStdString(),
                    ::testing::EndsWith(failure.toStdString()));
    }
};

// The child runs with the system's net-snmp.
class LoadingCheck : public ::testing::Test
{
public:
    void TestBody() override
    {
        ASSERT_FALSE(netSnmpMapped()) << "net-snmp was loaded before any check";
        const FakeUnit unit(FakeUnit::reading("Unit On", "22.5"));
        MonitorRig rig;
        rig.set(SettingId::AlarmTemperature, u"26"_s);
        EXPECT_EQ(cycle(rig, {unit.address()}).size(), 2);
        EXPECT_FALSE(netSnmpMapped()) << "a check without SNMP lines loaded net-snmp";
        const QString reading = cycle(rig, {unansweredSnmpLine()}).value(0);
        EXPECT_TRUE(reading.contains(u" Temperature: "_s)) << reading.toStdString();
        EXPECT_FALSE(reading.contains(u"SNMP library unavailable"_s)) << reading.toStdString();
        EXPECT_TRUE(netSnmpMapped());
    }
};

const bool UnusableChild = [] {
    if (!qEnvironmentVariableIsSet(UnusableMark))
        return false;
    ::testing::RegisterTest("SnmpLibraryChild", "UnusableLibrary", nullptr, nullptr, __FILE__,
                            __LINE__,
                            []() -> ::testing::Test* { return new UnusableLibraryCheck; });
    return true;
}();

const bool LoadingChild = [] {
    if (!qEnvironmentVariableIsSet(LoadingMark))
        return false;
    ::testing::RegisterTest("SnmpLibraryChild", "Loading", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new LoadingCheck; });
    return true;
}();

TEST(SnmpLibrary, LoadedAtTheFirstSnmpLineOnly)
{
    if (UnusableChild || LoadingChild)
        GTEST_SKIP() << "the child run checks the loading";
    expectChildTestPasses(LoadingMark, QString(), u"SnmpLibraryChild.Loading"_s);
}

TEST(SnmpLibrary, UnusableLibraryFailsOnlyTheSnmpReadings)
{
    if (UnusableChild || LoadingChild)
        GTEST_SKIP() << "the child run checks the unusable library";
    expectChildTestPasses(UnusableMark, QString::fromUtf8(TOCSINEL_HOLLOW_NETSNMP_DIR),
                          u"SnmpLibraryChild.UnusableLibrary"_s);
}

} // namespace
