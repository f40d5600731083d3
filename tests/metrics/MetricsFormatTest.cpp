/*
 * Tests formatMetrics and formatProcessMetrics, which write a MetricsSnapshot and a ProcessStats
 * as Prometheus text exposition, and metricsLabelValue, which quotes and escapes one label value.
 * A small snapshot is compared byte for byte, and number formatting and label escaping are checked
 * case by case. seriesOf confirms no sample line repeats a series. Where promtool is on the PATH,
 * promtoolProblems also has it parse the output; otherwise those checks are skipped or left out.
 */
#include "metrics/MetricsFormat.h"

#include <gmock/gmock.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <set>
#include <string>

namespace {

MetricsSnapshot smallSnapshot()
{
    MetricsSnapshot s;
    s.version = QStringLiteral("5.0");
    // Each unit gives its name, last temperature (none when unread), readable flag, over-alarm
    // flag and status text. unit-2 has no temperature, so the expected output has no temperature
    // sample for it.
    s.units = {
        {QStringLiteral("http://127.0.0.1:8080"), 23.5, true, false, QStringLiteral("Cooling")},
        {QStringLiteral("unit-2"), std::nullopt, false, false, QStringLiteral("Connection Error")},
        {QStringLiteral("unit-3"), 31.25, true, true, QStringLiteral("Fan \"2\" Fault")}};
    // Answered at once; silent over three attempts; answered at the third of four.
    s.hosts = {{QStringLiteral("127.0.0.1"), true, 0.000031, QStringLiteral("loopback"), false, 1},
               {QStringLiteral("silent"), false, std::nullopt, QString(), true, 3},
               {QStringLiteral("127.0.0.1"), true, 0.25, QStringLiteral("again"), false, 4}};
    // The alarm counts feed tocsinel_alarms_total under the kinds airconditioner and ping. The end
    // time has a fraction, so the output shows it is not rounded to whole seconds.
    s.alarmTemperatureCelsius = 26;
    s.airConditionerAlarms = 1;
    s.pingAlarms = 3;
    s.lastCheckEndUnixSeconds = 1700000000.5;
    s.lastCheckDurationSeconds = 2.25;
    return s;
}

// Every sample line's series (name and labels), to check that none repeats.
std::multiset<std::string> seriesOf(const QByteArray& text)
{
    std::multiset<std::string> series;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The value follows the last space. Label values may hold spaces, as in "Connection
        // Error", so cutting at the first space would shorten the series.
        series.insert(line.left(line.lastIndexOf(' ')).toStdString());
    }
    return series;
}

// Runs "promtool check metrics" on "text"; empty when it accepts it, else what it said.
std::string promtoolProblems(const QByteArray& text)
{
    QProcess promtool;
    // The exposition is piped to promtool's standard input, which "check metrics" reads.
    promtool.start(QStringLiteral("promtool"),
                   {QStringLiteral("check"), QStringLiteral("metrics")});
    if (!promtool.waitForStarted(10000))
        return "promtool did not start";
    promtool.write(text);
    // Closing the write channel gives promtool end of input; without it promtool would still be
    // waiting when the 30 s limit runs out.
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(30000))
        return "promtool did not finish";
    // A crash or any nonzero exit counts as a rejection, reported with the exit code and both
    // output streams.
    if (promtool.exitStatus() == QProcess::NormalExit && promtool.exitCode() == 0)
        return {};
    return "exit " + std::to_string(promtool.exitCode()) + ": " +
           promtool.readAllStandardOutput().toStdString() +
           promtool.readAllStandardError().toStdString();
}

bool havePromtool()
{
    // Looks promtool up on the PATH without running it.
    return !QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty();
}

} // namespace

TEST(MetricsFormat, smallSnapshotByteForByte)
{
    // This text fixes the family order, HELP texts, label order and escaping. For example, the
    // round trip 0.000031 is written 3.1e-05, and the host answered at the third of four attempts
    // shows a loss ratio of 0.75.
    const QByteArray expected =
        "# HELP tocsinel_build_info The program's version; the value is always 1.\n"
        "# TYPE tocsinel_build_info gauge\n"
        "tocsinel_build_info{version=\"5.0\"} 1\n"
        "# HELP tocsinel_unit_temperature_celsius Room temperature of the air-conditioner unit's "
        "last reading.\n"
        "# TYPE tocsinel_unit_temperature_celsius gauge\n"
        "tocsinel_unit_temperature_celsius{unit=\"http://127.0.0.1:8080\",position=\"1\"} 23.5\n"
        "tocsinel_unit_temperature_celsius{unit=\"unit-3\",position=\"3\"} 31.25\n"
        "# HELP tocsinel_unit_readable Whether the air-conditioner unit's last reading succeeded "
        "(1) or not (0).\n"
        "# TYPE tocsinel_unit_readable gauge\n"
        "tocsinel_unit_readable{unit=\"http://127.0.0.1:8080\",position=\"1\"} 1\n"
        "tocsinel_unit_readable{unit=\"unit-2\",position=\"2\"} 0\n"
        "tocsinel_unit_readable{unit=\"unit-3\",position=\"3\"} 1\n"
        "# HELP tocsinel_unit_over_alarm_temperature Whether the unit's last reading was over the "
        "alarm temperature (1) or not (0).\n"
        "# TYPE tocsinel_unit_over_alarm_temperature gauge\n"
        "tocsinel_unit_over_alarm_temperature{unit=\"http://127.0.0.1:8080\",position=\"1\"} 0\n"
        "tocsinel_unit_over_alarm_temperature{unit=\"unit-2\",position=\"2\"} 0\n"
        "tocsinel_unit_over_alarm_temperature{unit=\"unit-3\",position=\"3\"} 1\n"
        "# HELP tocsinel_unit_status_info The status text of the air-conditioner unit's last "
        "reading; the value is always 1.\n"
        "# TYPE tocsinel_unit_status_info gauge\n"
        "tocsinel_unit_status_info{unit=\"http://127.0.0.1:8080\",status=\"Cooling\","
        "position=\"1\"} 1\n"
        "tocsinel_unit_status_info{unit=\"unit-2\",status=\"Connection Error\",position=\"2\"} 1\n"
        "tocsinel_unit_status_info{unit=\"unit-3\",status=\"Fan \\\"2\\\" Fault\",position=\"3\"} "
        "1\n"
        "# HELP tocsinel_alarm_temperature_celsius The alarm temperature in force: a unit over it "
        "raises the alarm.\n"
        "# TYPE tocsinel_alarm_temperature_celsius gauge\n"
        "tocsinel_alarm_temperature_celsius 26\n"
        "# HELP tocsinel_host_answered Whether the host answered its last ping check (1) or not "
        "(0).\n"
        "# TYPE tocsinel_host_answered gauge\n"
        "tocsinel_host_answered{host=\"127.0.0.1\",comment=\"loopback\",watch_only=\"false\","
        "position=\"1\"} 1\n"
        "tocsinel_host_answered{host=\"silent\",comment=\"\",watch_only=\"true\",position=\"2\"} "
        "0\n"
        "tocsinel_host_answered{host=\"127.0.0.1\",comment=\"again\",watch_only=\"false\","
        "position=\"3\"} 1\n"
        "# HELP tocsinel_host_round_trip_seconds Round-trip time of the host's last answer.\n"
        "# TYPE tocsinel_host_round_trip_seconds gauge\n"
        "tocsinel_host_round_trip_seconds{host=\"127.0.0.1\",comment=\"loopback\","
        "watch_only=\"false\",position=\"1\"} 3.1e-05\n"
        "tocsinel_host_round_trip_seconds{host=\"127.0.0.1\",comment=\"again\","
        "watch_only=\"false\",position=\"3\"} 0.25\n"
        "# HELP tocsinel_host_packet_loss_ratio Share of the host's last check's attempts that got "
        "no answer (0 to 1).\n"
        "# TYPE tocsinel_host_packet_loss_ratio gauge\n"
        "tocsinel_host_packet_loss_ratio{host=\"127.0.0.1\",comment=\"loopback\","
        "watch_only=\"false\",position=\"1\"} 0\n"
        "tocsinel_host_packet_loss_ratio{host=\"silent\",comment=\"\",watch_only=\"true\","
        "position=\"2\"} 1\n"
        "tocsinel_host_packet_loss_ratio{host=\"127.0.0.1\",comment=\"again\","
        "watch_only=\"false\",position=\"3\"} 0.75\n"
        "# HELP tocsinel_alarms_total Alarms raised, by kind: those the history keeps and those "
        "since the start.\n"
        "# TYPE tocsinel_alarms_total counter\n"
        "tocsinel_alarms_total{kind=\"airconditioner\"} 1\n"
        "tocsinel_alarms_total{kind=\"ping\"} 3\n"
        "# HELP tocsinel_last_check_end_timestamp_seconds When the last check ended, in seconds "
        "since 1970-01-01 UTC.\n"
        "# TYPE tocsinel_last_check_end_timestamp_seconds gauge\n"
        "tocsinel_last_check_end_timestamp_seconds 1700000000.5\n"
        "# HELP tocsinel_last_check_duration_seconds How long the last check took.\n"
        "# TYPE tocsinel_last_check_duration_seconds gauge\n"
        "tocsinel_last_check_duration_seconds 2.25\n";
    // Compared as std::string so a failure prints both texts in full.
    EXPECT_EQ(formatMetrics(smallSnapshot()).toStdString(), expected.toStdString());
}

TEST(MetricsFormat, valuesReadBackExactlyAndSpecialValuesUseTheFormatsWords)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Each value is written so it reads back exactly, with a two-digit exponent for small numbers;
    // NaN and the infinities use the exposition format's own words.
    const Case cases[] = {
        {0.1, "0.1"},
        {-4.75, "-4.75"},
        {1e-7, "1e-07"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const Case& c : cases) {
        MetricsSnapshot s;
        s.lastCheckDurationSeconds = c.value;
        // Only the duration is set, and endsWith also shows that its family is the last one
        // written.
        const QByteArray text = formatMetrics(s);
        EXPECT_TRUE(
            text.endsWith(QByteArray("\ntocsinel_last_check_duration_seconds ") + c.text + '\n'))
            << c.text << "\n"
            << text.toStdString();
    }
}

TEST(MetricsFormat, emptySnapshotHasEveryFamilyAndIsAccepted)
{
    const QByteArray text = formatMetrics(MetricsSnapshot{});
    // All 12 families keep their TYPE line even with no samples, and build_info still has its
    // sample, with an empty version label.
    EXPECT_EQ(text.count("# TYPE "), 12);
    EXPECT_THAT(text.toStdString(), ::testing::HasSubstr("tocsinel_build_info{version=\"\"} 1\n"));
    if (havePromtool()) {
        EXPECT_EQ(promtoolProblems(text), "");
    }
}

namespace {

struct HostileCase
{
    const char* name;
    QString host;
    QByteArray label; // the label value as written, quotes included
};

std::vector<HostileCase> hostileCases()
{
    // Ten thousand characters followed by a quote, a backslash and a line feed, to show that long
    // values are not cut and the escapes at the end still apply.
    const QString longText = QString(10000, QLatin1Char('h')) + QStringLiteral("\"\\\n");
    // Only backslash, double quote and line feed are escaped. Carriage return, tab, NUL and label
    // or comment syntax pass through as they are, non-ASCII text is written as UTF-8, and a lone
    // surrogate becomes a question mark.
    return {
        {"double quote", QStringLiteral("a\"b"), R"("a\"b")"},
        {"backslash", QStringLiteral("C:\\hosts\\x"), R"("C:\\hosts\\x")"},
        {"line feed", QStringLiteral("a\nb"), R"("a\nb")"},
        {"backslash then n", QStringLiteral("a\\nb"), R"("a\\nb")"},
        {"quote at the end", QStringLiteral("host\\\""), R"("host\\\"")"},
        {"braces and label syntax", QStringLiteral("x{y}=\"z\",position=\"1\""),
         R"("x{y}=\"z\",position=\"1\"")"},
        {"carriage return and tab", QStringLiteral("a\rb\tc"), "\"a\rb\tc\""},
        {"hash and comment syntax", QStringLiteral("# TYPE x counter"), "\"# TYPE x counter\""},
        {"non-ASCII", QStringLiteral("K\u00fcche \u673a\u623f \U0001F525"),
         "\"K\xc3\xbc"
         "che \xe6\x9c\xba\xe6\x88\xbf \xf0\x9f\x94\xa5\""},
        {"invalid UTF-8 from the file",
         QString::fromUtf8("\xff\xfe"
                           "x"),
         "\"\xef\xbf\xbd\xef\xbf\xbd"
         "x\""},
        {"lone surrogate", QString(QChar(0xd800)) + QStringLiteral("y"), "\"?y\""},
        {"NUL character", QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
         QByteArray("\"a\0b\"", 5)},
        {"empty", QString(), "\"\""},
        {"ten kilobytes", longText, "\"" + QByteArray(10000, 'h') + R"(\"\\\n")"},
    };
}

} // namespace

TEST(MetricsFormat, hostileHostLinesAreEscapedAsTheFormatRequires)
{
    for (const HostileCase& c : hostileCases()) {
        // Checks the escaping alone first, then inside a host_answered line, where host is the
        // first label.
        EXPECT_EQ(metricsLabelValue(c.host).toStdString(), c.label.toStdString()) << c.name;
        MetricsSnapshot s;
        s.hosts = {{c.host, true, 0.5, QString(), false, 1}};
        const QByteArray text = formatMetrics(s);
        EXPECT_THAT(text.toStdString(),
                    ::testing::HasSubstr(("\ntocsinel_host_answered{host=" + c.label +
                                          ",comment=\"\",watch_only=\"false\",position=\"1\"} 1\n")
                                             .toStdString()))
            << c.name;
        // The comment and a unit's status text are escaped alike.
        s.hosts[0].comment = c.host;
        // In the output both labels are followed by another label, hence the comma after each
        // expected value.
        s.units = {{QStringLiteral("u"), 20.0, true, false, c.host}};
        const std::string again = formatMetrics(s).toStdString();
        EXPECT_THAT(again, ::testing::HasSubstr(("comment=" + c.label + ",").toStdString()))
            << c.name;
        EXPECT_THAT(again, ::testing::HasSubstr(("status=" + c.label + ",").toStdString()))
            << c.name;
    }
}

TEST(MetricsFormat, hostileAndDuplicateLinesGiveOneValidExpositionWithoutRepeatedSeries)
{
    MetricsSnapshot s = smallSnapshot();
    for (const HostileCase& c : hostileCases()) {
        // Each hostile text is added twice as a host with identical fields, and once as a unit
        // whose name and status are that text. smallSnapshot already holds three hosts, so the
        // first pair gets positions 4 and 5.
        s.hosts.push_back({c.host, false, 0.001, c.host, true, 2});
        s.hosts.push_back({c.host, true, 0.002, c.host, true, 2}); // the same line twice
        s.units.push_back({c.host, 20.0, true, false, c.host});
    }
    // The version label needs the same escaping as host lines.
    s.version = QStringLiteral("5.0 \"beta\"\\\n");
    const QByteArray text = formatMetrics(s);

    const std::multiset<std::string> series = seriesOf(text);
    const std::set<std::string> distinct(series.begin(), series.end());
    // Equal sizes mean no series appears twice anywhere in the exposition.
    EXPECT_EQ(series.size(), distinct.size());
    // The two copies of the first hostile host differ only in position, so each must appear
    // exactly once.
    EXPECT_EQ(series.count("tocsinel_host_answered{host=\"a\\\"b\",comment=\"a\\\"b\","
                           "watch_only=\"true\",position=\"4\"}"),
              1u);
    EXPECT_EQ(series.count("tocsinel_host_answered{host=\"a\\\"b\",comment=\"a\\\"b\","
                           "watch_only=\"true\",position=\"5\"}"),
              1u);

    // The repeat and escaping checks above have already run by the time the test is skipped.
    if (!havePromtool())
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus): the exposition "
                        "was checked here but not by the Prometheus parser";
    EXPECT_EQ(promtoolProblems(text), "");
}

TEST(MetricsFormat, processFamiliesCarryTheFiguresKnown)
{
    ProcessStats stats;
    stats.cpuSeconds = 1.5;
    stats.openFds = 12;
    stats.residentBytes = 4096 * 1000;
    stats.startTimeSeconds = 1700000000.25;
    // maxFds not known: its family has no sample.
    const QByteArray text = formatProcessMetrics(stats);
    const std::multiset<std::string> series = seriesOf(text);
    // Four series from five families: the unknown maxFds leaves its family with a TYPE line but no
    // sample.
    EXPECT_EQ(series, (std::multiset<std::string>{"process_cpu_seconds_total", "process_open_fds",
                                                  "process_resident_memory_bytes",
                                                  "process_start_time_seconds"}));
    EXPECT_THAT(text.toStdString(), ::testing::HasSubstr("\nprocess_cpu_seconds_total 1.5\n"));
    EXPECT_THAT(text.toStdString(),
                ::testing::HasSubstr("\nprocess_start_time_seconds 1700000000.25\n"));
    EXPECT_THAT(text.toStdString(),
                ::testing::HasSubstr("# TYPE process_cpu_seconds_total counter\n"));
    EXPECT_EQ(text.count("# TYPE "), 5);
    if (havePromtool()) {
        // Joined after a small snapshot's output, the two texts must still form one exposition
        // that promtool accepts.
        EXPECT_EQ(promtoolProblems(formatMetrics(smallSnapshot()) + text), "");
    }
}
