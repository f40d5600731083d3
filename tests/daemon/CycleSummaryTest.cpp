// The --once summary line: status word, the parts joined with " / " (alarms, each unit's status
// and temperature, failed hosts), and performance data in the monitoring-plugin format (warning
// and critical thresholds, round trips in ms, packet loss), for a table of cycles; and the
// monitoring-plugin threshold ranges.
#include "support/QtPrinters.h"

#include "alarm/AlarmDispatch.h"
#include "daemon/CycleSummary.h"
#include "daemon/ThresholdRange.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// One air-conditioner unit as the summary is fed it. A null status, as `{}` gives, means
// addUnitStatus is not called at all, so the line shows only the name and temperature, as in
// "it's=hot at 20".
struct UnitReading
{
    QString unit;
    QString status;
    // Absent when the unit gave no reading. The line then says "no reading" and the perfdata value
    // is "U".
    std::optional<double> celsius;
};
// One host line as typed in the settings. A leading "!" marks a host that is only watched: its
// silence is reported as "(watched only)" and does not make the status CRITICAL.
struct HostReading
{
    QString line;
    // Round trip in microseconds, absent when the host never answered. 12345 µs is shown as
    // '…rtt'=12.345ms.
    std::optional<qint64> roundTripUs;
    // Pings sent. With an answer after 3 attempts the AllWell case expects a packet loss of 67%,
    // that is 2 of 3 lost and rounded. With the default 1 attempt an answer gives 0% and silence
    // gives 100%.
    int attempts = 1;
    // Set when the process may not open ping sockets. The host's loss is then "U" rather than
    // 100%, and the status is UNKNOWN.
    bool notPermitted = false;
};

// One cycle's inputs with the summary line and plugin exit code expected for it (0 OK, 1 WARNING,
// 2 CRITICAL, 3 UNKNOWN).
struct SummaryCase
{
    const char* name;
    std::vector<UnitReading> units;
    std::vector<HostReading> hosts;
    std::vector<AlarmKind> alarms;
    QStringList stops;
    // Used as the critical field of each temperature item when no -c is given, as in ";;28". With
    // -w or -c given, it no longer judges the units.
    double alarmTemperature;
    QString warning; // "-w", empty: not given
    QString critical;
    // The monitoring-plugin exit code that summary.exitCode() must return for this cycle.
    int exitCode;
    QString line;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const SummaryCase& c, std::ostream* out)
{
    *out << c.name;
}

class CycleSummaryTest : public ::testing::TestWithParam<SummaryCase>
{
};

// Feeds units, then hosts, alarms and stops, then the settings, and checks the finished line and
// exit code against the case.
TEST_P(CycleSummaryTest, LineAndExitCode)
{
    const SummaryCase& c = GetParam();
    CycleSummary summary;
    // The path appears in the setcap advice of the PingNotPermitted line, so it must be set before
    // line() is asked for.
    summary.setProgramFile(u"/usr/bin/tocsineld"_s);
    for (const UnitReading& unit : c.units) {
        // A null status skips addUnitStatus entirely. addUnit is still called, so every unit gets
        // a temperature item.
        if (!unit.status.isNull())
            summary.addUnitStatus(unit.unit, unit.status);
        summary.addUnit(unit.unit, unit.celsius);
    }
    for (const HostReading& host : c.hosts)
        summary.addHost(host.line, host.roundTripUs, host.attempts, host.notPermitted);
    for (const AlarmKind kind : c.alarms)
        summary.addAlarm(kind);
    for (const QString& stop : c.stops)
        summary.addStop(stop);
    summary.setAlarmTemperature(c.alarmTemperature);
    // An empty text means the option was not given. Any other text goes through the real parser,
    // which gives nullopt for a malformed range.
    const auto range = [](const QString& text) {
        return text.isEmpty() ? std::nullopt : ThresholdRange::parse(text);
    };
    summary.setThresholds(range(c.warning), range(c.critical));
    EXPECT_EQ(summary.line(), c.line);
    EXPECT_EQ(summary.exitCode(), c.exitCode);
}

// The cases pin the ordering: stops come first, then alarms, then units, then hosts. A critical
// alarm outranks a stop's UNKNOWN (AlarmOutranksAStop exits 2). Repeated labels get " (2)" in the
// perfdata, "'" is doubled and "=" becomes "_". The name lambda turns each case's name into its
// gtest name, so names must stay unique and be valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cycles, CycleSummaryTest,
    ::testing::Values(
        SummaryCase{"NothingToCheck",
                    {},
                    {},
                    {},
                    {},
                    28,
                    {},
                    {},
                    0,
                    u"TOCSINEL OK - no units or hosts to check"_s},
        SummaryCase{
            "AllWell",
            {{u"127.0.0.1:8080"_s, u"Unit On"_s, 23.5}},
            {{u"127.0.0.1 this machine"_s, 123}, {u"10.0.0.7"_s, 12345, 3}},
            {},
            {},
            28,
            {},
            {},
            0,
            u"TOCSINEL OK - 127.0.0.1:8080 Unit On at 23.5 / 2 hosts answered | "
            "'127.0.0.1:8080 temperature'=23.5;;28 '127.0.0.1 rtt'=0.123ms;;;0 "
            "'127.0.0.1 pl'=0%;;;0;100 '10.0.0.7 rtt'=12.345ms;;;0 '10.0.0.7 pl'=67%;;;0;100"_s},
        SummaryCase{"WatchedHostSilentWithoutAlarm",
                    {},
                    {{u"!10.0.0.9 printer"_s, std::nullopt, 2}, {u"10.0.0.7"_s, 3000}},
                    {},
                    {},
                    28,
                    {},
                    {},
                    0,
                    u"TOCSINEL OK - 10.0.0.9 failed (watched only) / 1 of 2 hosts answered | "
                    "'10.0.0.9 rtt'=U;;;0 '10.0.0.9 pl'=100%;;;0;100 '10.0.0.7 rtt'=3.000ms;;;0 "
                    "'10.0.0.7 pl'=0%;;;0;100"_s},
        SummaryCase{
            "OverTemperature",
            {{u"10.0.0.2"_s, u"Unit On"_s, 30.5}, {u"10.0.0.3"_s, u"Unit On"_s, 22}},
            {},
            {AlarmKind::AirConditioner},
            {},
            26.5,
            {},
            {},
            2,
            u"TOCSINEL CRITICAL - Air Conditioner ALARM / 10.0.0.2 Unit On at 30.5 (alarm above "
            "26.5) / 10.0.0.3 Unit On at 22 | '10.0.0.2 temperature'=30.5;;26.5 "
            "'10.0.0.3 temperature'=22;;26.5"_s},
        SummaryCase{
            "UnitWithoutReadingAndSilentHost",
            {{u"10.0.0.2"_s, u"Connection Error"_s, std::nullopt}},
            {{u"10.0.0.8 core switch"_s, std::nullopt, 3}, {u"!10.0.0.9"_s, std::nullopt}},
            {AlarmKind::AirConditioner, AlarmKind::Ping},
            {},
            28,
            {},
            {},
            2,
            u"TOCSINEL CRITICAL - Air Conditioner ALARM / Ping ALARM / 10.0.0.2 Connection Error, "
            "no reading / 10.0.0.8 failed / 10.0.0.9 failed (watched only) / 0 of 2 hosts "
            "answered | '10.0.0.2 temperature'=U;;28 '10.0.0.8 rtt'=U;;;0 "
            "'10.0.0.8 pl'=100%;;;0;100 '10.0.0.9 rtt'=U;;;0 '10.0.0.9 pl'=100%;;;0;100"_s},
        // A line without a host is named as typed, trimmed: never by an empty name.
        SummaryCase{
            "LineWithoutAHostNamedAsTyped",
            {},
            {{u"!"_s, std::nullopt}, {u"! \t"_s, std::nullopt, 2}, {u"10.0.0.7"_s, 1000}},
            {},
            {},
            28,
            {},
            {},
            0,
            u"TOCSINEL OK - ! failed (watched only) / ! failed (watched only) / 1 of 3 hosts "
            "answered | '! rtt'=U;;;0 '! pl'=100%;;;0;100 '! rtt (2)'=U;;;0 "
            "'! pl (2)'=100%;;;0;100 '10.0.0.7 rtt'=1.000ms;;;0 '10.0.0.7 pl'=0%;;;0;100"_s},
        // Without ICMP access the hosts say nothing: UNKNOWN with the cure, not CRITICAL.
        SummaryCase{"PingNotPermitted",
                    {{u"10.0.0.2"_s, u"Unit On"_s, 21}},
                    {{u"10.0.0.8"_s, std::nullopt, 2, true}},
                    {AlarmKind::Ping},
                    {},
                    28,
                    {},
                    {},
                    3,
                    u"TOCSINEL UNKNOWN - not permitted to ping: allow ping sockets with the sysctl "
                    "net.ipv4.ping_group_range, or give the program raw sockets with setcap "
                    "cap_net_raw+ep /usr/bin/tocsineld / 10.0.0.2 Unit On at 21 | "
                    "'10.0.0.2 temperature'=21;;28 '10.0.0.8 rtt'=U;;;0 "
                    "'10.0.0.8 pl'=U;;;0;100"_s},
        SummaryCase{"CheckStopped",
                    {},
                    {},
                    {},
                    {u"Ping check stopped: out of memory"_s},
                    28,
                    {},
                    {},
                    3,
                    u"TOCSINEL UNKNOWN - Ping check stopped: out of memory"_s},
        SummaryCase{"AlarmOutranksAStop",
                    {{u"10.0.0.2"_s, {}, 40}},
                    {},
                    {AlarmKind::AirConditioner},
                    {u"Ping check stopped: out of memory"_s},
                    28,
                    {},
                    {},
                    2,
                    u"TOCSINEL CRITICAL - Ping check stopped: out of memory / Air Conditioner "
                    "ALARM / 10.0.0.2 at 40 (alarm above 28) | '10.0.0.2 temperature'=40;;28"_s},
        // With -w and -c each unit is judged by them, whatever the alarm temperature says.
        SummaryCase{"ThresholdsOk",
                    {{u"10.0.0.2"_s, u"Unit On"_s, 22}},
                    {},
                    {},
                    {},
                    20,
                    u"25"_s,
                    u"30"_s,
                    0,
                    u"TOCSINEL OK - 10.0.0.2 Unit On at 22 | '10.0.0.2 temperature'=22;25;30"_s},
        SummaryCase{"ThresholdsWarning",
                    {{u"10.0.0.2"_s, u"Unit On"_s, 26}, {u"10.0.0.3"_s, u"Unit On"_s, 18}},
                    {},
                    {AlarmKind::AirConditioner},
                    {},
                    20,
                    u"18:25"_s,
                    u"~:30"_s,
                    1,
                    u"TOCSINEL WARNING - Air Conditioner ALARM / 10.0.0.2 Unit On at 26 (warning "
                    "range 18:25) / 10.0.0.3 Unit On at 18 | '10.0.0.2 temperature'=26;18:25;~:30 "
                    "'10.0.0.3 temperature'=18;18:25;~:30"_s},
        SummaryCase{"ThresholdsCriticalAndUnreadable",
                    {{u"10.0.0.2"_s, u"Unit On"_s, 31}, {u"10.0.0.3"_s, {}, std::nullopt}},
                    {},
                    {},
                    {},
                    40,
                    {},
                    u"@30:35"_s,
                    2,
                    u"TOCSINEL CRITICAL - 10.0.0.2 Unit On at 31 (critical range @30:35) / "
                    "10.0.0.3 no reading | '10.0.0.2 temperature'=31;;@30:35 "
                    "'10.0.0.3 temperature'=U;;@30:35"_s},
        SummaryCase{
            "LabelsQuotedAndRepeatedOnesNumbered",
            {{u"it's=hot"_s, {}, 20}, {u"it's=hot"_s, {}, 21}},
            {},
            {},
            {},
            28,
            {},
            {},
            0,
            u"TOCSINEL OK - it's=hot at 20 / it's=hot at 21 | 'it''s_hot temperature'=20;;28 "
            "'it''s_hot temperature (2)'=21;;28"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// The monitoring-plugin ranges: which values each one alerts on, and which texts are none.
struct RangeCase
{
    // A range text, values it must alert on, and values it must stay quiet on.
    const char* text;
    std::vector<double> alerting;
    std::vector<double> quiet;
};

// setCheckSeconds(0.2534) is printed as time=0.253s, three decimals, after every host item. The
// host at 1500 µs shows as 1.500ms.
TEST(CycleSummaryTimeTest, CheckDurationIsTheLastPerfdataItem)
{
    CycleSummary summary;
    summary.setAlarmTemperature(26);
    summary.addHost(u"10.0.0.7"_s, 1500);
    summary.setCheckSeconds(0.2534);
    EXPECT_EQ(summary.line(), u"TOCSINEL OK - 1 host answered | '10.0.0.7 rtt'=1.500ms;;;0 "
                              "'10.0.0.7 pl'=0%;;;0;100 time=0.253s;;;0"_s);
}

// Without "@", a range alerts outside start..end with both ends inclusive. A bare "10" means 0:10,
// "10:" has no upper end, and "~" stands for minus infinity. ":3" behaves as 0:3. "@" inverts the
// range, so it alerts inside, ends included.
TEST(ThresholdRangeTest, AlertsOutsideOrInsideTheRange)
{
    const std::vector<RangeCase> cases = {
        {"10", {-0.5, 10.5}, {0, 5, 10}},
        {"10:", {9.9, -1}, {10, 100}},
        {"~:10", {10.1}, {-100, 10}},
        {"10:20", {9, 21}, {10, 15, 20}},
        {"@10:20", {10, 15, 20}, {9.9, 20.1}},
        {"-5.5:-1", {-6, 0}, {-5.5, -1}},
        {":3", {-1, 4}, {0, 3}},
    };
    for (const RangeCase& c : cases) {
        const std::optional<ThresholdRange> range =
            ThresholdRange::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(range) << c.text;
        // text() gives the range back exactly as typed. The perfdata items and the option tests
        // compare this text, not a reformatted one.
        EXPECT_EQ(range->text(), QString::fromLatin1(c.text));
        for (const double value : c.alerting)
            EXPECT_TRUE(range->alerts(value)) << c.text << " " << value;
        for (const double value : c.quiet)
            EXPECT_FALSE(range->alerts(value)) << c.text << " " << value;
    }
    // None of these parse: empty, a lone "@", ":" or "~", reversed ends, non-numbers, a comma
    // decimal, "nan", and "@:".
    for (const char* text : {"", "@", ":", "20:10", "abc", "1:x", "10,5", "~", "nan", "@:"})
        EXPECT_FALSE(ThresholdRange::parse(QString::fromLatin1(text))) << text;
}

} // namespace
