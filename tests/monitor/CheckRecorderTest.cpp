// What a check read goes into the reading history and the metrics endpoint: a cycle against
// fake units on loopback leaves one row per reading, host and alarm; a damaged or locked
// history costs one red console line per episode while the checks go on; the endpoint serves
// the last cycle's readings.
#include "monitor/CheckRecorder.h"
#include "monitor/MonitorRig.h"

#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "monitor/CheckCycle.h"
#include "net/RefusingPort.h"
#include "net/WebRequests.h"
#include "support/FakeUnit.h"
#include "support/FreePort.h"
#include "support/NetnsLab.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

#include <gmock/gmock.h>
#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class CheckRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_rig.set(SettingId::AlarmTemperature, u"26"_s);
        QObject::connect(&m_rig.console(), &EventConsole::textAppended, &m_rig.console(),
                         [this](ConsoleColour colour, const QString& text, bool newLine) {
                             if (newLine && colour == ConsoleColour::Red &&
                                 text.contains(u"> History"_s))
                                 m_historyLines << text.mid(text.indexOf(u"> "_s) + 2);
                         });
    }

    // One cycle, and its writes to the history (the writer's thread) done.
    bool runCycle() { return m_rig.runCycle() && m_recorder.waitForHistory(WriteWaitMs); }

    static constexpr int WriteWaitMs = 60'000;

    // The rows of the whole history without their times, by record kind, in check order.
    QStringList rows(const QString& kind) const
    {
        QBuffer csv;
        csv.open(QIODevice::WriteOnly);
        HistoryReader(m_rig.dataFolder()).exportCsv(0, QDateTime::currentMSecsSinceEpoch() + 1, csv);
        QStringList found;
        const QStringList lines = QString::fromUtf8(csv.data()).split(u"\r\n"_s);
        for (const QString& line : lines.mid(1)) {
            const QString rest = line.section(u',', 1);
            if (rest.startsWith(kind + u','))
                found << rest;
        }
        return found;
    }

    // One scrape of the recorder's endpoint.
    std::string scrape(const CheckRecorder& recorder) const
    {
        const QString page = m_rig.dataFolder() + u"metrics.txt"_s;
        if (!recorder.metricsUrl() || !downloadToFile(*recorder.metricsUrl(), page, u"5"_s))
            return "(no scrape)";
        QFile file(page);
        if (!file.open(QIODevice::ReadOnly))
            return "(no scrape)";
        return file.readAll().toStdString();
    }

    // The free loopback address for a "Metrics Address" setting (which takes no port 0).
    static QString freeMetricsAddress()
    {
        const int port = freeLoopbackPort();
        EXPECT_GT(port, 0);
        return u"127.0.0.1:%1"_s.arg(port);
    }

    MonitorRig m_rig;
    CheckRecorder m_recorder{m_rig.cycle(), m_rig.settings(), m_rig.console(), m_rig.dataFolder(),
                             u"5.0"_s};
    QStringList m_historyLines;
};

TEST_F(CheckRecorderTest, CycleLeavesOneRowPerReadingHostAndAlarm)
{
    FakeUnit cool(FakeUnit::reading("Cooling", "23.5"));
    FakeUnit hot(FakeUnit::reading("Fan Fault", "31"));
    RefusingPort gone;
    m_rig.set(SettingId::Retry, u"2"_s);
    m_rig.set(SettingId::AcDevices, QStringList{cool.address(), hot.address(), gone.hostAndPort()});
    m_rig.set(SettingId::PingDevices, QStringList{u"127.0.0.1"_s, u"127.0.0.2 second, \"db\""_s});
    m_recorder.start(QString());
    ASSERT_TRUE(runCycle());

    EXPECT_THAT(rows(u"unit"_s),
                ElementsAre(u"unit,%1,Cooling,23.5,26,,,,1"_s.arg(cool.address()),
                            u"unit,%1,Fan Fault,31,26,,,,1"_s.arg(hot.address()),
                            u"unit,%1,Connection Error,,26,Connection Error,,,2"_s.arg(
                                gone.hostAndPort())));
    const QStringList hosts = rows(u"host"_s);
    ASSERT_EQ(hosts.size(), 2);
    // host,line,,,,,answered,round trip,attempts: the round trip is whatever loopback took, in
    // milliseconds to the microsecond, and never 0.
    const std::string roundTrip = "(0\\.[0-9]*[1-9][0-9]*|[1-9][0-9]*(\\.[0-9]+)?)";
    EXPECT_THAT(hosts[0].toStdString(),
                ::testing::MatchesRegex("host,127\\.0\\.0\\.1,,,,,1," + roundTrip + ",1"));
    EXPECT_THAT(hosts[1].toStdString(),
                ::testing::MatchesRegex("host,\"127\\.0\\.0\\.2 second, \"\"db\"\"\",,,,,1," +
                                        roundTrip + ",1"));
    EXPECT_THAT(rows(u"alarm"_s), ElementsAre(u"alarm,airconditioner,,,,,,,"_s));
    EXPECT_TRUE(m_historyLines.isEmpty()) << m_historyLines.join(u'\n').toStdString();
}

TEST_F(CheckRecorderTest, DamagedHistoryIsKeptAsideWithOneLineAndANewOneStarted)
{
    QFile damaged(m_rig.dataFolder() + HistoryStore::fileName());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(8192, 'x'));
    damaged.close();
    m_rig.set(SettingId::PingDevices, QStringList{u"127.0.0.1"_s});
    m_recorder.start(QString());
    ASSERT_TRUE(runCycle());
    ASSERT_TRUE(runCycle());

    EXPECT_THAT(m_historyLines,
                ElementsAre(u"History file damaged: kept as history.sqlite.bad, a new one started (%1)"_s
                                .arg(damaged.fileName())));
    EXPECT_TRUE(QFile::exists(damaged.fileName() + u".bad"_s));
    EXPECT_EQ(rows(u"host"_s).size(), 2);
}

// Another program holds the history's write lock over two cycles: one red line, the checks
// run as always, and the first cycle after the lock is gone is recorded.
TEST_F(CheckRecorderTest, LockedHistoryCostsOneLineAndTheChecksGoOn)
{
    m_rig.set(SettingId::PingDevices, QStringList{u"127.0.0.1"_s});
    m_recorder.start(QString());
    ASSERT_TRUE(runCycle());
    ASSERT_EQ(rows(u"host"_s).size(), 1);

    sqlite3* other = nullptr;
    const QByteArray file = QFile::encodeName(m_rig.dataFolder() + HistoryStore::fileName());
    ASSERT_EQ(sqlite3_open(file.constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int cycle = 0; cycle < 2; ++cycle) {
        ASSERT_TRUE(runCycle());
        EXPECT_THAT(m_rig.console().plainLines().join(u'\n').toStdString(),
                    HasSubstr("127.0.0.1 works."));
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(runCycle());

    EXPECT_THAT(m_historyLines, ElementsAre(u"History not recorded: database locked (%1)"_s.arg(
                                    QFile::decodeName(file))));
    EXPECT_EQ(rows(u"host"_s).size(), 2);
}

TEST_F(CheckRecorderTest, MetricsEndpointServesTheLastCycle)
{
    FakeUnit hot(FakeUnit::reading("Cooling", "27.25"));
    m_rig.set(SettingId::AcDevices, QStringList{hot.address()});
    m_rig.set(SettingId::PingDevices,
              QStringList{u"127.0.0.1 core switch"_s, u"!  127.0.0.1"_s, u"! "_s});
    const QString address = freeMetricsAddress();
    m_recorder.start(address);
    ASSERT_EQ(m_recorder.metricsUrl(), u"http://%1/metrics"_s.arg(address));
    ASSERT_TRUE(runCycle());

    const std::string text = scrape(m_recorder);
    const std::string unit = hot.address().toStdString();
    EXPECT_THAT(text, HasSubstr("tocsinel_unit_temperature_celsius{unit=\"" + unit +
                                "\",position=\"1\"} 27.25\n"));
    EXPECT_THAT(text, HasSubstr("tocsinel_unit_over_alarm_temperature{unit=\"" + unit +
                                "\",position=\"1\"} 1\n"));
    EXPECT_THAT(text, HasSubstr("tocsinel_unit_status_info{unit=\"" + unit +
                                "\",status=\"Cooling\",position=\"1\"} 1\n"));
    EXPECT_THAT(text, HasSubstr("\ntocsinel_alarm_temperature_celsius 26\n"));
    // The host's name, the line's comment and its "!" are labels of their own.
    EXPECT_THAT(text, HasSubstr("tocsinel_host_answered{host=\"127.0.0.1\",comment=\"core switch\","
                                "watch_only=\"false\",position=\"1\"} 1\n"));
    EXPECT_THAT(text, HasSubstr("tocsinel_host_answered{host=\"127.0.0.1\",comment=\"\","
                                "watch_only=\"true\",position=\"2\"} 1\n"));
    // A line without a host is labelled as typed, never by an empty name.
    EXPECT_THAT(text, HasSubstr("tocsinel_host_answered{host=\"!\",comment=\"\","
                                "watch_only=\"true\",position=\"3\"} 0\n"));
    EXPECT_THAT(text, Not(HasSubstr("host=\"\"")));
    EXPECT_THAT(text,
                HasSubstr("tocsinel_host_packet_loss_ratio{host=\"127.0.0.1\","
                          "comment=\"core switch\",watch_only=\"false\",position=\"1\"} 0\n"));
    // A loopback echo takes microseconds: never read as 0.
    const std::string series = "\ntocsinel_host_round_trip_seconds{host=\"127.0.0.1\",comment="
                               "\"core switch\",watch_only=\"false\",position=\"1\"} ";
    const std::size_t at = text.find(series);
    ASSERT_NE(at, std::string::npos) << text;
    const double seconds = std::stod(text.substr(at + series.size()));
    EXPECT_GT(seconds, 0.0);
    EXPECT_LT(seconds, 1.0);
    EXPECT_THAT(text, HasSubstr("\nprocess_start_time_seconds "));
    EXPECT_THAT(text, HasSubstr("tocsinel_alarms_total{kind=\"airconditioner\"} 1\n"));
    EXPECT_THAT(text, HasSubstr("tocsinel_build_info{version=\"5.0\"} 1\n"));
    EXPECT_TRUE(m_historyLines.isEmpty());
}

TEST_F(CheckRecorderTest, BadMetricsAddressIsOneRedLineAndNoEndpoint)
{
    QStringList red;
    QObject::connect(&m_rig.console(), &EventConsole::textAppended, &m_rig.console(),
                     [&red](ConsoleColour colour, const QString& text, bool) {
                         if (colour == ConsoleColour::Red)
                             red << text;
                     });
    m_recorder.start(u"not an address"_s);
    EXPECT_FALSE(m_recorder.metricsUrl());
    ASSERT_EQ(red.size(), 1);
    EXPECT_THAT(red[0].toStdString(), HasSubstr("> Metrics not served: "));
}

// An address off loopback is served, and said at start in red: anyone who reaches it reads the
// room without authentication. Loopback addresses, 127.0.0.2 too, are not said. The endpoint
// listens inside a namespace of the test, so nothing is open to the machine's networks.
TEST_F(CheckRecorderTest, NetworkAddressIsServedAndSaidOnce)
{
    NetnsLab lab(u"metricsbind"_s, NetnsLab::Empty{});
    if (!lab.addHost(u"endpoint"_s))
        GTEST_SKIP() << "no network namespace: " << lab.failure().toStdString();
    const NetnsLab::Inside inside(lab, u"endpoint"_s);
    ASSERT_TRUE(inside.entered());

    struct Case
    {
        QString address;
        bool said;
    };
    const Case cases[] = {
        {u"0.0.0.0:9810"_s, true},
        {u"127.0.0.2:9811"_s, false},
        {u"9812"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QStringList red;
        const QMetaObject::Connection watch =
            QObject::connect(&m_rig.console(), &EventConsole::textAppended, &m_rig.console(),
                             [&red](ConsoleColour colour, const QString& text, bool) {
                                 if (colour == ConsoleColour::Red)
                                     red << text.mid(text.indexOf(u"> "_s));
                             });
        {
            CheckRecorder recorder(m_rig.cycle(), m_rig.settings(), m_rig.console(),
                                   m_rig.dataFolder(), u"5.0"_s);
            recorder.start(c.address);
            EXPECT_TRUE(recorder.metricsUrl());
            if (c.said) {
                EXPECT_THAT(red, ElementsAre(u"> Metrics served to the network without "
                                             "authentication on "_s +
                                             c.address));
            } else {
                EXPECT_TRUE(red.isEmpty()) << red.join(u'\n').toStdString();
            }
        }
        QObject::disconnect(watch);
    }
}

} // namespace

namespace {

// The recorder of a program started afresh on the same data folder.
class RestartedRecorder : public CheckRecorderTest
{
};

// What a unit and a host line hold is data: ESC sequences that would retitle or clear a
// terminal, C1 controls, DEL and line breaks are replaced before the console, log.txt, the
// history and the metrics. log.txt is read back byte by byte: CR LF only as line ends.
TEST_F(CheckRecorderTest, PeerControlCharactersReachNeitherLogNorHistoryNorMetrics)
{
    const std::string status = "\x1b]0;pwned\x07"
                               "Unit\x1b[2J On\xc2\x9b"
                               "1m\x7f\xc2\x85!";
    FakeUnit unit(FakeUnit::reading(status, "23.5"));
    const QString host = u"127.0.0.1 rack\x1b]2;pwned\x1b\\ 4"_s;
    m_rig.set(SettingId::AcDevices, QStringList{unit.address()});
    m_rig.set(SettingId::PingDevices, QStringList{host});
    m_recorder.start(freeMetricsAddress());
    ASSERT_TRUE(runCycle());

    const QString r(QChar(0xfffd));
    const QString shownStatus = r + u"Unit"_s + r + u" On"_s + r + r + r + u"!"_s;
    const QString shownHost = u"127.0.0.1 rack"_s + r + u" 4"_s;
    QFile file(m_rig.log().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r') {
            EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "a lone CR at " << i;
        } else if (byte == '\n') {
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a lone LF at " << i;
        } else {
            EXPECT_FALSE(byte < 0x20 || byte == 0x7f)
                << "control byte " << int(byte) << " at " << i;
            EXPECT_FALSE(byte == 0xc2 && i + 1 < bytes.size() &&
                         static_cast<unsigned char>(bytes[i + 1]) < 0xa0)
                << "C1 control at " << i;
        }
    }
    const QStringList lines = m_rig.logFileLines();
    // The air-conditioner snapshot and the ping snapshot, each line whole.
    const QString statusLine = u"> %1 Status: %2"_s.arg(unit.address(), shownStatus);
    EXPECT_EQ(lines.filter(statusLine).size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(u"> %1 works."_s.arg(shownHost)).size(), 1);

    EXPECT_THAT(rows(u"unit"_s),
                ElementsAre(u"unit,%1,%2,23.5,26,,,,1"_s.arg(unit.address(), shownStatus)));
    ASSERT_EQ(rows(u"host"_s).size(), 1);
    EXPECT_TRUE(rows(u"host"_s)[0].startsWith(u"host,%1,"_s.arg(shownHost)));

    const std::string text = scrape(m_recorder);
    EXPECT_THAT(text, HasSubstr("status=\"" + shownStatus.toStdString() + "\""));
    EXPECT_THAT(text, HasSubstr("comment=\"rack" + r.toStdString() + " 4\""));
    EXPECT_EQ(text.find_first_of(std::string("\x1b\x07\x7f", 3)), std::string::npos);
}

// A history that cannot be written is said after the ping check's snapshot: the line reaches
// log.txt with the next snapshot, once, and not with the console when it is emptied.
TEST_F(CheckRecorderTest, HistoryFailureAfterTheSnapshotReachesTheLogWithTheNextOne)
{
    m_rig.set(SettingId::PingDevices, QStringList{u"127.0.0.1"_s});
    m_recorder.start(QString());
    ASSERT_TRUE(runCycle());

    sqlite3* other = nullptr;
    const QByteArray file = QFile::encodeName(m_rig.dataFolder() + HistoryStore::fileName());
    ASSERT_EQ(sqlite3_open(file.constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(runCycle());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_EQ(m_historyLines.size(), 1);
    const QString failure = u"> "_s + m_historyLines[0];
    EXPECT_TRUE(m_rig.logFileLines().filter(failure).isEmpty()) << "written after the snapshot";

    ASSERT_TRUE(runCycle());
    const QStringList lines = m_rig.logFileLines();
    ASSERT_EQ(lines.filter(failure).size(), 1) << lines.join(u'\n').toStdString();
    const qsizetype at = lines.indexOf(lines.filter(failure)[0]);
    // The first snapshot after the line (the next cycle's air-conditioner snapshot) holds it.
    ASSERT_GE(lines.indexOf(u"Log Count: 5"_s), 0);
    EXPECT_GT(at, lines.indexOf(u"Log Count: 5"_s));
    EXPECT_LT(at, lines.indexOf(u"Log Count: 6"_s));
}

} // namespace

// The endpoint of a restarted program serves the last recorded check from its first scrape,
// and its alarm counter goes on from the alarms the history keeps.
TEST_F(RestartedRecorder, ServesTheLastRecordedCheckFromTheFirstScrape)
{
    FakeUnit hot(FakeUnit::reading("Fan Fault", "31.5"));
    m_rig.set(SettingId::AcDevices, QStringList{hot.address()});
    m_rig.set(SettingId::PingDevices, QStringList{u"127.0.0.1 core switch"_s});
    m_recorder.start(QString());
    ASSERT_TRUE(runCycle());

    CheckRecorder restarted(m_rig.cycle(), m_rig.settings(), m_rig.console(), m_rig.dataFolder(),
                            u"5.1"_s);
    restarted.start(freeMetricsAddress());
    const std::string text = scrape(restarted);
    const std::string unit = hot.address().toStdString();
    EXPECT_THAT(text, HasSubstr("tocsinel_unit_temperature_celsius{unit=\"" + unit +
                                "\",position=\"1\"} 31.5\n"));
    EXPECT_THAT(text, HasSubstr("tocsinel_unit_status_info{unit=\"" + unit +
                                "\",status=\"Fan Fault\",position=\"1\"} 1\n"));
    EXPECT_THAT(text, HasSubstr("tocsinel_unit_over_alarm_temperature{unit=\"" + unit +
                                "\",position=\"1\"} 1\n"));
    EXPECT_THAT(text, HasSubstr("tocsinel_host_answered{host=\"127.0.0.1\",comment=\"core switch\","
                                "watch_only=\"false\",position=\"1\"} 1\n"));
    EXPECT_THAT(text, HasSubstr("tocsinel_alarms_total{kind=\"airconditioner\"} 1\n"));
    EXPECT_THAT(text, HasSubstr("\ntocsinel_last_check_end_timestamp_seconds "));
    EXPECT_THAT(text, HasSubstr("\ntocsinel_last_check_duration_seconds "));

    // The next alarm counts on from there.
    ASSERT_TRUE(runCycle());
    EXPECT_THAT(scrape(restarted), HasSubstr("tocsinel_alarms_total{kind=\"airconditioner\"} 2\n"));
    EXPECT_TRUE(m_historyLines.isEmpty()) << m_historyLines.join(u'\n').toStdString();
}

// Without a metrics address nothing of the history is touched before a check records.
TEST_F(CheckRecorderTest, WithoutMetricsAddressTheHistoryWaitsForTheFirstCheck)
{
    m_recorder.start(QString());
    EXPECT_FALSE(QFile::exists(m_rig.dataFolder() + HistoryStore::fileName()));
    m_rig.set(SettingId::PingDevices, QStringList{u"127.0.0.1"_s});
    ASSERT_TRUE(runCycle());
    EXPECT_TRUE(QFile::exists(m_rig.dataFolder() + HistoryStore::fileName()));
}

// A newer program's history is left as it is: one red line at start, no rows, the checks and
// the endpoint go on without it.
TEST_F(CheckRecorderTest, NewerHistoryIsLeftAsItIsWithOneLineAndTheChecksGoOn)
{
    const QString file = m_rig.dataFolder() + HistoryStore::fileName();
    {
        HistoryStore newer;
        ASSERT_TRUE(newer.open(m_rig.dataFolder()).ok());
        CheckRecord check;
        check.hosts = {{1'700'000'000'000, u"db1"_s, true, 250, 1}};
        ASSERT_TRUE(newer.record(check).ok());
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 3", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();

    m_rig.set(SettingId::PingDevices, QStringList{u"127.0.0.1"_s});
    m_recorder.start(freeMetricsAddress());
    ASSERT_TRUE(runCycle());
    ASSERT_TRUE(runCycle());

    ASSERT_EQ(m_historyLines.size(), 1) << m_historyLines.join(u'\n').toStdString();
    EXPECT_EQ(m_historyLines[0],
              u"History off: history written by a newer version of the program (history version "
              "3, this program knows 2), left as it is (%1)"_s.arg(file));
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    EXPECT_FALSE(QFile::exists(file + u".bad"_s));
    EXPECT_THAT(scrape(m_recorder),
                HasSubstr("tocsinel_host_answered{host=\"127.0.0.1\",comment=\"\","
                          "watch_only=\"false\",position=\"1\"} 1\n"));
}

// Values a unit page could carry that no thermometer gives, and the edges of what one does:
// those outside are recorded as unreadable (no temperature, the value in the failure), those
// on the edges as read.
TEST_F(CheckRecorderTest, ReadingsNoThermometerGivesAreRecordedAsUnreadable)
{
    struct Case
    {
        double celsius;
        const char* recorded; ///< temperature,alarm_temperature,failure as the export shows them
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {std::numeric_limits<double>::quiet_NaN(), ",26,no thermometer reading: nan"},
        {inf, ",26,no thermometer reading: inf"},
        {-inf, ",26,no thermometer reading: -inf"},
        {-100.1, ",26,no thermometer reading: -100.1"},
        {200.1, ",26,no thermometer reading: 200.1"},
        {-100, "-100,26,"},
        {200, "200,26,"},
        {21.5, "21.5,26,"},
    };
    m_recorder.start(QString());
    CheckCycle& cycle = m_rig.cycle();
    Q_EMIT cycle.cycleStarted();
    QStringList expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString unit = u"10.0.0.%1"_s.arg(i + 1);
        Q_EMIT cycle.unitStatusRead(unit, u"Cooling"_s, 1);
        Q_EMIT cycle.unitTemperatureRead(unit, cases[i].celsius, 1, QString());
        expected << u"unit,%1,Cooling,%2,,,1"_s.arg(unit, QString::fromUtf8(cases[i].recorded));
    }
    Q_EMIT cycle.checkFinished();
    ASSERT_TRUE(m_recorder.waitForHistory(WriteWaitMs));
    EXPECT_EQ(rows(u"unit"_s), expected);
    EXPECT_TRUE(m_historyLines.isEmpty()) << m_historyLines.join(u'\n').toStdString();
}

// The whole way from a unit's page: the console shows the value the unit gave, the history
// keeps it as unreadable.
TEST_F(CheckRecorderTest, WildValueShowsOnTheConsoleAsReadButIsRecordedAsUnreadable)
{
    FakeUnit wild(FakeUnit::reading("Cooling", "250"));
    QString consoleText;
    QObject::connect(&m_rig.console(), &EventConsole::textAppended, &m_rig.console(),
                     [&](ConsoleColour, const QString& text, bool) { consoleText += text; });
    m_rig.set(SettingId::AcDevices, QStringList{wild.address()});
    m_recorder.start(QString());
    ASSERT_TRUE(runCycle());
    EXPECT_THAT(consoleText.toStdString(), HasSubstr("Temperature: 250"));
    EXPECT_THAT(
        rows(u"unit"_s),
        ElementsAre(u"unit,%1,Cooling,,26,no thermometer reading: 250,,,1"_s.arg(wild.address())));
}

// A history on a disk that hangs (a dead network mount): the writes wait on the writer's
// thread, the checks and the window's thread go on, and the recorder, as at program exit,
// goes after a bounded wait, leaving the held write behind without a crash.
TEST(HungHistoryDisk, NeverHoldsTheChecksUp)
{
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int held = 0;
    };
    auto gate = std::make_shared<Gate>();
    QStringList red;
    MonitorRig rig;
    QObject::connect(&rig.console(), &EventConsole::textAppended, &rig.console(),
                     [&red](ConsoleColour colour, const QString& text, bool) {
                         if (colour == ConsoleColour::Red)
                             red << text;
                     });
    auto recorder = std::make_unique<CheckRecorder>(rig.cycle(), rig.settings(), rig.console(),
                                                    rig.dataFolder(), u"5.0"_s);
    recorder->historyWriter().setBeforeEachJob([gate] {
        std::unique_lock lock(gate->mutex);
        ++gate->held;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
    });
    rig.set(SettingId::PingDevices, QStringList{u"127.0.0.1"_s});
    recorder->start(QString());
    // Two whole cycles while the first write hangs.
    ASSERT_TRUE(rig.runCycle());
    ASSERT_TRUE(rig.runCycle());
    EXPECT_THAT(rig.console().plainLines().join(u'\n').toStdString(),
                HasSubstr("127.0.0.1 works."));
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(60),
                                           [&] { return gate->held == 1; }));
    }
    EXPECT_FALSE(recorder->waitForHistory(0));
    EXPECT_FALSE(QFile::exists(rig.dataFolder() + HistoryStore::fileName()));

    // The program closes: the recorder goes although its write never ended.
    recorder.reset();
    {
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    // The writes given up stay undone, and nothing more is said.
    EXPECT_FALSE(QFile::exists(rig.dataFolder() + HistoryStore::fileName()));
    EXPECT_TRUE(red.isEmpty()) << red.join(u'\n').toStdString();
}
