// The --once summary line: status word, what raised an alarm, and performance data in the
// monitoring-plugin format, for a table of cycles.
#include "support/QtPrinters.h"

#include "alarm/AlarmDispatch.h"
#include "daemon/CycleSummary.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

struct UnitReading
{
    QString unit;
    std::optional<double> celsius;
};
struct HostReading
{
    QString line;
    std::optional<int> roundTripMs;
};

struct SummaryCase
{
    const char* name;
    std::vector<UnitReading> units;
    std::vector<HostReading> hosts;
    std::vector<AlarmKind> alarms;
    QStringList stops;
    double alarmTemperature;
    int exitCode;
    QString line;
};

void PrintTo(const SummaryCase& c, std::ostream* out)
{
    *out << c.name;
}

class CycleSummaryTest : public ::testing::TestWithParam<SummaryCase>
{
};

TEST_P(CycleSummaryTest, LineAndExitCode)
{
    const SummaryCase& c = GetParam();
    CycleSummary summary;
    for (const UnitReading& unit : c.units)
        summary.addUnit(unit.unit, unit.celsius);
    for (const HostReading& host : c.hosts)
        summary.addHost(host.line, host.roundTripMs);
    for (const AlarmKind kind : c.alarms)
        summary.addAlarm(kind);
    for (const QString& stop : c.stops)
        summary.addStop(stop);
    summary.setAlarmTemperature(c.alarmTemperature);
    EXPECT_EQ(summary.line(), c.line);
    EXPECT_EQ(summary.exitCode(), c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, CycleSummaryTest,
    ::testing::Values(
        SummaryCase{"NothingToCheck",
                    {},
                    {},
                    {},
                    {},
                    28,
                    0,
                    u"TOCSINEL OK - 0 units read, 0 hosts answered"_s},
        SummaryCase{
            "AllWell",
            {{u"127.0.0.1:8080"_s, 23.5}},
            {{u"127.0.0.1 this machine"_s, 0}, {u"10.0.0.7"_s, 12}},
            {},
            {},
            28,
            0,
            u"TOCSINEL OK - 1 unit read, 2 hosts answered | '127.0.0.1:8080 temperature'=23.5;;28 "
            "'127.0.0.1 rtt'=0ms '10.0.0.7 rtt'=12ms"_s},
        SummaryCase{
            "WatchedHostSilentWithoutAlarm",
            {},
            {{u"!10.0.0.9 printer"_s, std::nullopt}, {u"10.0.0.7"_s, 3}},
            {},
            {},
            28,
            0,
            u"TOCSINEL OK - 0 units read, 1 of 2 hosts answered | '10.0.0.9 rtt'=U '10.0.0.7 rtt'=3ms"_s},
        SummaryCase{
            "OverTemperature",
            {{u"10.0.0.2"_s, 30.5}, {u"10.0.0.3"_s, 22}},
            {},
            {AlarmKind::AirConditioner},
            {},
            26.5,
            2,
            u"TOCSINEL CRITICAL - Air Conditioner ALARM: 10.0.0.2 at 30.5 (alarm above 26.5) | "
            "'10.0.0.2 temperature'=30.5;;26.5 '10.0.0.3 temperature'=22;;26.5"_s},
        SummaryCase{
            "UnitWithoutReadingAndSilentHost",
            {{u"10.0.0.2"_s, std::nullopt}},
            {{u"10.0.0.8 core switch"_s, std::nullopt}, {u"!10.0.0.9"_s, std::nullopt}},
            {AlarmKind::AirConditioner, AlarmKind::Ping},
            {},
            28,
            2,
            u"TOCSINEL CRITICAL - Air Conditioner ALARM: 10.0.0.2 no reading; Ping ALARM: "
            "10.0.0.8 failed | '10.0.0.2 temperature'=U;;28 '10.0.0.8 rtt'=U '10.0.0.9 rtt'=U"_s},
        SummaryCase{"CheckStopped",
                    {},
                    {},
                    {},
                    {u"Ping check stopped: out of memory"_s},
                    28,
                    3,
                    u"TOCSINEL UNKNOWN - Ping check stopped: out of memory"_s},
        SummaryCase{"AlarmOutranksAStop",
                    {{u"10.0.0.2"_s, 40}},
                    {},
                    {AlarmKind::AirConditioner},
                    {u"Ping check stopped: out of memory"_s},
                    28,
                    2,
                    u"TOCSINEL CRITICAL - Air Conditioner ALARM: 10.0.0.2 at 40 (alarm above 28) | "
                    "'10.0.0.2 temperature'=40;;28"_s},
        SummaryCase{
            "LabelsQuotedAndRepeatedOnesNumbered",
            {{u"it's=hot"_s, 20}, {u"it's=hot"_s, 21}},
            {},
            {},
            {},
            28,
            0,
            u"TOCSINEL OK - 2 units read, 0 hosts answered | 'it''s_hot temperature'=20;;28 "
            "'it''s_hot temperature (2)'=21;;28"_s}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
