// The history file's versions: a file of the first version (whole milliseconds) is read as it
// is and migrated in place at open; a newer program's file is left byte for byte and the
// history stays off with one line; the last recorded check is read back for the metrics.
#include "HistoryTestSupport.h"

#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;

namespace {

constexpr qint64 T0 = 1'717'200'000'000; // 2024-06-01T00:00:00Z

void execute(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A history as the first version wrote it: round trips in whole milliseconds, no check times.
const char* const FirstVersionFile = R"sql(
CREATE TABLE units(id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE);
CREATE TABLE hosts(id INTEGER PRIMARY KEY, line TEXT NOT NULL UNIQUE);
CREATE TABLE unit_readings(time_ms INTEGER NOT NULL, position INTEGER NOT NULL,
  unit_id INTEGER NOT NULL REFERENCES units(id), status TEXT NOT NULL, temperature REAL,
  alarm_temperature REAL, failure TEXT, attempts INTEGER NOT NULL,
  PRIMARY KEY(time_ms, position)) WITHOUT ROWID;
CREATE TABLE host_results(time_ms INTEGER NOT NULL, position INTEGER NOT NULL,
  host_id INTEGER NOT NULL REFERENCES hosts(id), answered INTEGER NOT NULL, round_trip_ms INTEGER,
  attempts INTEGER NOT NULL, PRIMARY KEY(time_ms, position)) WITHOUT ROWID;
CREATE TABLE alarms(time_ms INTEGER NOT NULL, kind TEXT NOT NULL);
CREATE INDEX alarms_by_time ON alarms(time_ms);
INSERT INTO units VALUES (1, '10.0.0.5');
INSERT INTO hosts VALUES (1, 'db1 rack 2'), (2, '!laptop');
INSERT INTO unit_readings VALUES (1717200000000, 0, 1, 'Cooling', 21.5, 26, NULL, 1);
INSERT INTO host_results VALUES (1717200001000, 0, 1, 1, 12, 1), (1717200001000, 1, 2, 0, NULL, 3);
INSERT INTO unit_readings VALUES (1717200600000, 0, 1, 'Fan Fault', 27, 26, NULL, 1);
INSERT INTO host_results VALUES (1717200601000, 0, 1, 1, 0, 1), (1717200601000, 1, 2, 1, 7, 2);
INSERT INTO alarms VALUES (1717200001500, 'ping'), (1717200600500, 'airconditioner');
PRAGMA user_version = 1;
)sql";

QByteArray exported(const QString& folder)
{
    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    HistoryReader(folder).exportCsv(T0, T0 + 3'600'000, csv);
    return csv.data();
}

class FirstVersionHistory : public ::testing::Test
{
protected:
    void SetUp() override { execute(file(), FirstVersionFile); }
    QString file() const { return m_dir.filePath(u"history.sqlite"_s); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(FirstVersionHistory, IsReadInMicrosecondsBeforeAndAfterItsMigration)
{
    // Before any store opened it (the History window may come first): read as it is.
    const QByteArray before = exported(m_dir.path());
    EXPECT_THAT(before.toStdString(), ::testing::HasSubstr(",host,db1 rack 2,,,,,1,12,1\r\n"));
    const LastRecordedCheck lastBefore = HistoryReader(m_dir.path()).lastCheck();
    ASSERT_EQ(lastBefore.hosts.size(), 2u);
    EXPECT_EQ(lastBefore.hosts[1].roundTripUs, std::optional<qint64>(7000));
    EXPECT_FALSE(lastBefore.timing);

    HistoryStore store([] { return T0; });
    const HistoryOutcome opened = store.open(m_dir.path());
    ASSERT_TRUE(opened.ok()) << opened.consoleLine.toStdString();
    EXPECT_THAT(rawRows(file(), "PRAGMA user_version"), ElementsAre(QVariantList{2}));
    EXPECT_THAT(rawRows(file(), "SELECT time_ms, position, round_trip_us FROM host_results "
                                "ORDER BY time_ms, position"),
                ElementsAre(QVariantList{T0 + 1000, 0, 12000},
                            QVariantList{T0 + 1000, 1, QVariant()}, QVariantList{T0 + 601000, 0, 0},
                            QVariantList{T0 + 601000, 1, 7000}));
    // The same history reads the same after the migration.
    EXPECT_EQ(exported(m_dir.path()), before);
    const auto summaries = HistoryReader(m_dir.path()).hostSummaries(T0, T0 + 3'600'000);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[1].worstRoundTripMs, std::optional<double>(12.0));

    // A migrated file takes the new checks with their microseconds and times.
    CheckRecord check;
    check.hosts = {{T0 + 1'200'000, u"db1 rack 2"_s, true, 31, 1}};
    check.timing = CheckTiming{T0 + 1'199'000, T0 + 1'200'100};
    ASSERT_TRUE(store.record(check).ok());
    const LastRecordedCheck last = HistoryReader(m_dir.path()).lastCheck();
    ASSERT_EQ(last.hosts.size(), 1u);
    EXPECT_EQ(last.hosts[0].roundTripUs, std::optional<qint64>(31));
    ASSERT_TRUE(last.timing);
    EXPECT_EQ(last.timing->cycleStartMs, T0 + 1'199'000);
    EXPECT_EQ(last.timing->endMs, T0 + 1'200'100);
}

// A program that finds a newer program's history neither migrates it nor keeps it aside as
// damaged: the file stays byte for byte, one line says so, and nothing is recorded.
TEST_F(FirstVersionHistory, NewerVersionIsLeftAsItIsWithOneLineAndTheHistoryOff)
{
    execute(file(), "PRAGMA user_version = 3; ALTER TABLE host_results ADD COLUMN jitter_us");
    const QByteArray arranged = fileBytes(file());

    HistoryStore store([] { return T0; });
    std::vector<HistoryOutcome> outcomes = {store.open(m_dir.path())};
    for (int i = 0; i < 2; ++i)
        outcomes.push_back(store.record(generatedCheck(T0 + 3'600'000 * (i + 1), 2, 3)));

    const QString line =
        u"History off: history written by a newer version of the program (history version 3, "
        "this program knows 2), left as it is (%1)"_s.arg(file());
    for (size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].problem, HistoryProblem::Newer) << i;
        EXPECT_EQ(outcomes[i].consoleLine, line) << i;
        EXPECT_EQ(outcomes[i].reportNow, i == 0) << i;
    }
    EXPECT_FALSE(store.available());
    EXPECT_EQ(fileBytes(file()), arranged);
    EXPECT_FALSE(QFile::exists(file() + u".bad"_s));
    EXPECT_THROW(HistoryReader(m_dir.path()).lastCheck(), HistoryError);
}

TEST(LastRecordedCheck, GivesEachKindsLastCheckTheCheckTimesAndEveryAlarm)
{
    QTemporaryDir dir;
    EXPECT_TRUE(HistoryReader(dir.path()).lastCheck().hosts.empty());
    HistoryStore store([] { return T0; });
    ASSERT_TRUE(store.open(dir.path()).ok());
    // Two cycles: units then hosts each. The second cycle's unit check reads one unit only.
    for (int cycle = 0; cycle < 2; ++cycle) {
        const qint64 start = T0 + cycle * 600'000;
        CheckRecord units = generatedCheck(start, cycle == 0 ? 3 : 1, 0);
        units.alarms.push_back({start + 900, AlarmEventKind::AirConditioner});
        units.timing = CheckTiming{start, start + 1000};
        CheckRecord hosts = generatedCheck(start + 1000, 0, 4);
        hosts.timing = CheckTiming{start, start + 2500};
        ASSERT_TRUE(store.record(units).ok());
        ASSERT_TRUE(store.record(hosts).ok());
    }
    const LastRecordedCheck last = HistoryReader(dir.path()).lastCheck();
    const CheckRecord lastUnits = generatedCheck(T0 + 600'000, 1, 0);
    const CheckRecord lastHosts = generatedCheck(T0 + 601'000, 0, 4);
    ASSERT_EQ(last.units.size(), 1u);
    EXPECT_EQ(last.units[0].timeMs, lastUnits.units[0].timeMs);
    EXPECT_EQ(last.units[0].status, lastUnits.units[0].status);
    EXPECT_EQ(last.units[0].temperature, lastUnits.units[0].temperature);
    ASSERT_EQ(last.hosts.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(last.hosts[i].host, lastHosts.hosts[i].host);
        EXPECT_EQ(last.hosts[i].answered, lastHosts.hosts[i].answered);
        EXPECT_EQ(last.hosts[i].roundTripUs, lastHosts.hosts[i].roundTripUs);
        EXPECT_EQ(last.hosts[i].attempts, lastHosts.hosts[i].attempts);
    }
    ASSERT_TRUE(last.timing);
    EXPECT_EQ(last.timing->cycleStartMs, T0 + 600'000);
    EXPECT_EQ(last.timing->endMs, T0 + 602'500);
    // generatedCheck() adds a ping alarm to each check with a silent host.
    EXPECT_EQ(last.airConditionerAlarms, 2);
    EXPECT_EQ(last.pingAlarms, 2);
}
