/*
 * Tests of HistoryStore's writing side. Each test opens a store in a fresh temporary folder, with
 * a clock the test moves by assigning m_now. The tests record CheckRecord values, then inspect the
 * SQLite file directly through helper queries or read it back through HistoryReader. They cover
 * stored rows and names kept once, WAL mode and the schema version, and recreation after the file
 * is moved away. They also cover unusual text through rows, summaries and CSV, recording before
 * open, and 400-day pruning, both when called directly and on its open-then-daily schedule.
 */
#include "HistoryTestSupport.h"

#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;
constexpr qint64 T0 = 1'717'200'000'000; // 2024-06-01T00:00:00Z

class HistoryStoreTest : public ::testing::Test
{
protected:
    // The path where the store is expected to create its database.
    QString file() const { return m_dir.filePath(u"history.sqlite"_s); }

    QTemporaryDir m_dir;
    qint64 m_now = T0;
    // Declared after m_now, so the lambda never sees an uninitialised clock; it reads m_now on
    // every call.
    HistoryStore m_store{[this] { return m_now; }};
};

TEST_F(HistoryStoreTest, RecordWritesEveryReadingOfTheCheckInWalMode)
{
    ASSERT_TRUE(m_store.open(m_dir.path()).ok());
    EXPECT_TRUE(m_store.available());
    EXPECT_EQ(m_store.filePath(), file());

    // The expected alarm rows show each generated check placing a ping 500 ms after its start; the
    // added air-conditioner event falls between them.
    CheckRecord first = generatedCheck(T0, 4, 20);
    first.alarms.push_back({T0 + 600, AlarmEventKind::AirConditioner});
    const CheckRecord second = generatedCheck(T0 + 600'000, 4, 20);
    for (const CheckRecord* check : std::initializer_list<const CheckRecord*>{&first, &second}) {
        const HistoryOutcome outcome = m_store.record(*check);
        EXPECT_TRUE(outcome.ok()) << outcome.consoleLine.toStdString();
        // A successful record asks for no immediate report.
        EXPECT_FALSE(outcome.reportNow);
    }

    std::vector<QVariantList> units = expectedUnitRows(first);
    std::vector<QVariantList> hosts = expectedHostRows(first);
    for (const auto& row : expectedUnitRows(second))
        units.push_back(row);
    for (const auto& row : expectedHostRows(second))
        hosts.push_back(row);
    EXPECT_THAT(storedUnitRows(file()), ElementsAreArray(units));
    EXPECT_THAT(storedHostRows(file()), ElementsAreArray(hosts));
    // Alarms come back in insertion order, with lower-case kind names.
    EXPECT_THAT(rawRows(file(), "SELECT time_ms, kind FROM alarms ORDER BY rowid"),
                ElementsAre(QVariantList{T0 + 500, u"ping"_s},
                            QVariantList{T0 + 600, u"airconditioner"_s},
                            QVariantList{T0 + 600'500, u"ping"_s}));
    // A name is kept once however often it is recorded.
    EXPECT_THAT(rawRows(file(), "SELECT count(*) FROM hosts"), ElementsAre(QVariantList{20}));
    // Unit names are likewise kept once: 4 names across two checks.
    EXPECT_THAT(rawRows(file(), "SELECT count(*) FROM units"), ElementsAre(QVariantList{4}));

    EXPECT_THAT(rawRows(file(), "PRAGMA journal_mode"), ElementsAre(QVariantList{u"wal"_s}));
    // The schema version is stored in SQLite's user_version.
    EXPECT_THAT(rawRows(file(), "PRAGMA user_version"), ElementsAre(QVariantList{2}));
    // The -wal file is present while the store is open.
    EXPECT_TRUE(QFile::exists(file() + u"-wal"_s));
}

TEST_F(HistoryStoreTest, ReopensWhenTheFileWasKeptAsideOrRemovedByAnotherProgram)
{
    ASSERT_TRUE(m_store.open(m_dir.path()).ok());
    ASSERT_TRUE(m_store.record(generatedCheck(T0, 1, 1)).ok());
    // Another copy of the program sharing the folder kept the file aside (its -wal too).
    for (const QString& suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        ASSERT_TRUE(QFile::rename(file() + suffix, file() + u".bad"_s + suffix));

    const CheckRecord check = generatedCheck(T0 + 1000, 2, 3);
    // The next record recreates the database in the folder, and the new file holds only this
    // check's rows.
    ASSERT_TRUE(m_store.record(check).ok());
    EXPECT_THAT(storedHostRows(file()), ElementsAreArray(expectedHostRows(check)));
    EXPECT_THAT(storedUnitRows(file()), ElementsAreArray(expectedUnitRows(check)));
}

TEST_F(HistoryStoreTest, HostileTextsComeBackUnchangedFromRowsQueriesAndCsv)
{
    // Quotes, separators, bare and paired line breaks, non-ASCII text, padding and SQL text must
    // all survive storage unchanged.
    const QStringList texts = {
        u"say \"hi\""_s,          u"a,b,,c"_s,
        u"first\r\nsecond"_s,     u"lone\nfeed and lone\rreturn"_s,
        u"Kühlung ✓ 温度 😀"_s,   u"\"\""_s,
        u"  padded  "_s,          u"tab\there; semi"_s,
        u"'; DROP TABLE hosts;--"_s,
    };
    ASSERT_TRUE(m_store.open(m_dir.path()).ok());
    CheckRecord check;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Even indices answered, odd ones failed, all with no round trip.
        check.hosts.push_back({T0 + i, texts[i], i % 2 == 0, std::nullopt, 1});
        UnitReading unit;
        unit.timeMs = T0 + i;
        unit.unit = u"unit "_s + texts[i];
        unit.status = texts[i];
        unit.failure = texts[i];
        check.units.push_back(unit);
    }
    ASSERT_TRUE(m_store.record(check).ok());

    EXPECT_THAT(storedHostRows(file()), ElementsAreArray(expectedHostRows(check)));
    EXPECT_THAT(storedUnitRows(file()), ElementsAreArray(expectedUnitRows(check)));

    const HistoryReader reader(m_dir.path());
    QStringList summarised;
    for (const HostSummary& summary : reader.hostSummaries(T0, T0 + DayMs))
        summarised.append(summary.host);
    QStringList sorted = texts;
    sorted.sort();
    // Summaries are ordered as a case-sensitive QStringList sort orders the names.
    EXPECT_EQ(summarised, sorted);

    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    reader.exportCsv(T0, T0 + DayMs, csv);
    const std::vector<QStringList> rows = parseCsv(csv.data());
    // One header row, then for each time a unit row followed by a host row.
    ASSERT_EQ(rows.size(), size_t(1 + 2 * texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QStringList& unitRow = rows[size_t(1 + 2 * i)];
        const QStringList& hostRow = rows[size_t(2 + 2 * i)];
        ASSERT_EQ(unitRow.size(), 10);
        ASSERT_EQ(hostRow.size(), 10);
        EXPECT_EQ(unitRow[2], u"unit "_s + texts[i]);
        EXPECT_EQ(unitRow[3], texts[i]);
        EXPECT_EQ(unitRow[6], texts[i]);
        // Column 1 holds the record kind, "host" for host rows.
        EXPECT_EQ(hostRow[1], u"host"_s);
        EXPECT_EQ(hostRow[2], texts[i]);
    }
}

TEST_F(HistoryStoreTest, RecordBeforeOpenWritesNowhere)
{
    const HistoryOutcome outcome = m_store.record(generatedCheck(T0, 1, 1));
    EXPECT_EQ(outcome.problem, HistoryProblem::Other);
    EXPECT_TRUE(outcome.reportNow);
    // The console line must match exactly.
    EXPECT_EQ(outcome.consoleLine, u"History not recorded: no data folder opened ()"_s);
    EXPECT_FALSE(m_store.available());
    // A failed record writes nothing into the folder.
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

// Each row's time relative to the moment of pruning, and whether it stays.
struct PruneCase
{
    qint64 ageMs;
    bool kept;
};

TEST_F(HistoryStoreTest, PruningKeepsExactly400Days)
{
    // The boundary: a row exactly KeepMs old stays, and one millisecond older goes.
    const std::vector<PruneCase> cases = {
        {HistoryStore::KeepMs + DayMs, false},
        {HistoryStore::KeepMs + 1, false},
        {HistoryStore::KeepMs, true},
        {HistoryStore::KeepMs - 1, true},
        {0, true},
    };
    EXPECT_EQ(HistoryStore::KeepMs, 400 * DayMs);
    ASSERT_TRUE(m_store.open(m_dir.path()).ok());
    CheckRecord check;
    for (const PruneCase& c : cases) {
        check.hosts.push_back({T0 - c.ageMs, u"host"_s, true, 1, 1});
        UnitReading unit;
        unit.timeMs = T0 - c.ageMs;
        unit.unit = u"unit"_s;
        check.units.push_back(unit);
        check.alarms.push_back({T0 - c.ageMs, AlarmEventKind::Ping});
    }
    // Recorded within a day of the pruning at open: nothing is pruned yet.
    ASSERT_TRUE(m_store.record(check).ok());
    ASSERT_EQ(rawRows(file(), "SELECT time_ms FROM host_results").size(), cases.size());

    // Pruning at an explicit moment applies the same rule to host results, unit readings and
    // alarms.
    ASSERT_TRUE(m_store.prune(T0).ok());
    std::vector<QVariantList> kept;
    for (const PruneCase& c : cases) {
        if (c.kept)
            kept.push_back({T0 - c.ageMs});
    }
    for (const char* sql : {"SELECT time_ms FROM host_results ORDER BY time_ms",
                            "SELECT time_ms FROM unit_readings ORDER BY time_ms",
                            "SELECT time_ms FROM alarms ORDER BY time_ms"})
        EXPECT_THAT(rawRows(file(), sql), ElementsAreArray(kept)) << sql;
}

TEST_F(HistoryStoreTest, PrunesAtOpenAndThenOnceADayWhileRecording)
{
    auto oldestKept = [&] {
        return rawRows(file(), "SELECT min(time_ms) FROM host_results").front().front();
    };
    ASSERT_TRUE(m_store.open(m_dir.path()).ok());
    CheckRecord old;
    old.hosts.push_back({T0 - HistoryStore::KeepMs, u"old"_s, true, 1, 1});
    old.hosts.push_back({T0 - HistoryStore::KeepMs + DayMs, u"younger"_s, true, 1, 1});
    ASSERT_TRUE(m_store.record(old).ok());
    // Closing lets the next open run its pruning.
    m_store.close();

    // Opened a second later, the oldest row is past 400 days.
    m_now = T0 + 1000;
    ASSERT_TRUE(m_store.open(m_dir.path()).ok());
    EXPECT_EQ(oldestKept(), QVariant(T0 - HistoryStore::KeepMs + DayMs));

    // The younger row is past 400 days too, but the last pruning is not a day old yet.
    m_now = T0 + DayMs + 500;
    ASSERT_TRUE(m_store.record(generatedCheck(m_now, 0, 1)).ok());
    EXPECT_EQ(oldestKept(), QVariant(T0 - HistoryStore::KeepMs + DayMs));
    // Exactly a day after the pruning at open, recording prunes again and "younger" goes. The
    // oldest row left is the first generated check's host result, 100 ms after its start at T0 +
    // DayMs + 500.
    m_now = T0 + 1000 + DayMs;
    ASSERT_TRUE(m_store.record(generatedCheck(m_now, 0, 1)).ok());
    EXPECT_EQ(oldestKept(), QVariant(T0 + DayMs + 500 + 100));
}

} // namespace
