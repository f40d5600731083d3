/*
 * Tests of the history query side. A suite fixture writes a generated year of unit readings
 * through HistoryStore into one temporary folder, and the bucket tests read it back through a
 * separate HistoryReader, recomputing every expected bucket from yearReading itself. A per-test
 * fixture records a short host history to check summaries and failure periods. Further tests cover
 * a folder with no history, a damaged file, and CSV export, both byte for byte against a fixture
 * and on a device that refuses writes.
 */
#include "HistoryTestSupport.h"

#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <map>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;

namespace {

constexpr qint64 SecondMs = 1000;
constexpr qint64 DayMs = 24 * 60 * 60 * SecondMs;
constexpr qint64 IntervalMs = 600 * SecondMs;
constexpr qint64 YearStart = 1'672'531'200'000; // 2023-01-01T00:00:00Z
// 365 days of checks every 600 s gives 52,560 checks, which is exactly 365 × 144.
constexpr qint64 YearChecks = 365 * DayMs / IntervalMs;
constexpr int Units = 4;

// The generated year: every 600 s each unit is read, a few milliseconds apart; now and then a
// unit cannot be read; the alarm temperature is raised at half-year.
UnitReading yearReading(qint64 check, int unit)
{
    UnitReading reading;
    // The 37 ms step gives each unit of a check its own time; unit 3 reads 111 ms after the check
    // starts.
    reading.timeMs = YearStart + check * IntervalMs + unit * 37;
    reading.unit = u"10.1.0.%1"_s.arg(unit + 1);
    // The first 26,280 checks carry 27.0 and the rest 28.0, so a bucket spanning the midpoint
    // reports 28.0.
    reading.alarmTemperature = check < YearChecks / 2 ? 27.0 : 28.0;
    // For example, check 50 on unit 3 fails, since 53 % 53 == 0; a failed reading keeps its
    // temperature unset.
    if ((check + unit) % 53 == 0) {
        reading.status = u"Connection Error"_s;
        reading.failure = u"Connection Error"_s;
        reading.attempts = 3;
    } else {
        reading.status = u"Cooling"_s;
        // The remainder runs 0–100, so temperatures span 18.0–28.0 in 0.1 steps; check 1 on unit 1
        // gives 20 % 101 = 20, that is 20.0.
        reading.temperature = 18.0 + double((check * 7 + unit * 13) % 101) / 10.0;
    }
    return reading;
}

class GeneratedYear : public ::testing::Test
{
protected:
    // Built once for the whole suite, because the tests only read the folder.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        // The clock stands at the year's end, so no generated reading is older than the store's
        // keep period when it opens.
        HistoryStore store([] { return YearStart + 365 * DayMs; });
        ASSERT_TRUE(store.open(s_dir->path()).ok());
        // A day per transaction, to build the year quickly.
        CheckRecord day;
        for (qint64 check = 0; check < YearChecks; ++check) {
            for (int unit = 0; unit < Units; ++unit)
                day.units.push_back(yearReading(check, unit));
            // 144 checks of 4 units make one day of 576 readings per record; the second condition
            // flushes any partial last batch.
            if (day.units.size() >= 144 * Units || check + 1 == YearChecks) {
                ASSERT_TRUE(store.record(day).ok());
                day.units.clear();
            }
        }
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir removes the folder and the database inside it.
        delete s_dir;
        s_dir = nullptr;
    }

    static QTemporaryDir* s_dir;
};

QTemporaryDir* GeneratedYear::s_dir = nullptr;

struct BucketCase
{
    const char* name;
    qint64 fromMs;
    qint64 toMs;
    int maxBuckets;
};

TEST_F(GeneratedYear, TemperatureBucketsMatchTheReadingsTheyCover)
{
    const std::vector<BucketCase> cases = {
        {"year in 1000", YearStart, YearStart + 365 * DayMs, 1000},
        {"year by the hour", YearStart, YearStart + 365 * DayMs, 365 * 24},
        {"a week off the grid", YearStart + 100 * DayMs + 12'345, YearStart + 107 * DayMs + 12'345,
         500},
        {"an hour in 1000", YearStart + 3'600'000, YearStart + 7'200'000, 1000},
        {"reaching before the data", YearStart - 30 * DayMs, YearStart + 30 * DayMs, 7},
        {"one bucket", YearStart, YearStart + 365 * DayMs, 1},
    };
    const HistoryReader reader(s_dir->path());
    for (const BucketCase& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 span = c.toMs - c.fromMs;
        // Ceiling division. A year in 1000 gives 31,536,000 ms and by the hour gives 3,600,000 ms.
        // Sixty days in 7 buckets gives 740,571,429 ms, because 5,184,000,000 / 7 is not whole.
        const qint64 width = (span + c.maxBuckets - 1) / c.maxBuckets;
        ASSERT_EQ(HistoryReader::bucketWidthMs(c.fromMs, c.toMs, c.maxBuckets), width);

        // What each bucket must hold, from the readings themselves.
        struct Expected
        {
            qint64 count = 0, failures = 0;
            // The sentinels lie outside the 18–28 range, so the first temperature always replaces
            // them.
            double min = 1e9, max = -1e9, sum = 0, alarm = 0;
        };
        // Keyed by unit, then bucket index. A map keeps bucket order, and only buckets that hold a
        // reading appear, so the reader must leave out empty buckets.
        std::map<int, std::map<qint64, Expected>> expected;
        for (qint64 check = 0; check < YearChecks; ++check) {
            for (int unit = 0; unit < Units; ++unit) {
                const UnitReading r = yearReading(check, unit);
                // The range is half-open: a reading at exactly toMs is left out.
                if (r.timeMs < c.fromMs || r.timeMs >= c.toMs)
                    continue;
                Expected& e = expected[unit][(r.timeMs - c.fromMs) / width];
                // Taken before the failure check, so a failed reading still raises the bucket's
                // alarm temperature.
                e.alarm = std::max(e.alarm, *r.alarmTemperature);
                // A failed reading counts only as a failure; it adds nothing to the count, min,
                // max or mean.
                if (!r.temperature) {
                    ++e.failures;
                    continue;
                }
                ++e.count;
                e.min = std::min(e.min, *r.temperature);
                e.max = std::max(e.max, *r.temperature);
                e.sum += *r.temperature;
            }
        }

        const std::vector<UnitSeries> series = reader.unitSeries(c.fromMs, c.toMs, c.maxBuckets);
        // One series per unit with any reading in range; even the case reaching before the data
        // has all four units.
        ASSERT_EQ(series.size(), expected.size());
        for (size_t unit = 0; unit < series.size(); ++unit) {
            EXPECT_EQ(series[unit].unit, u"10.1.0.%1"_s.arg(unit + 1));
            const auto& buckets = series[unit].buckets;
            const auto& want = expected[int(unit)];
            ASSERT_EQ(buckets.size(), want.size());
            // The ceiling width keeps the bucket count within maxBuckets.
            EXPECT_LE(buckets.size(), size_t(c.maxBuckets));
            auto w = want.begin();
            for (const TemperatureBucket& b : buckets) {
                const Expected& e = w->second;
                // The grid is anchored at fromMs, so in the off-grid week, buckets start 12,345 ms
                // past a day boundary.
                EXPECT_EQ(b.startMs, c.fromMs + w->first * width);
                EXPECT_GE(b.startMs, c.fromMs);
                EXPECT_LT(b.startMs, c.toMs);
                EXPECT_EQ(b.count, e.count);
                EXPECT_EQ(b.failures, e.failures);
                // A bucket holding only failures has no temperature, so its min, max and mean are
                // not compared.
                if (e.count > 0) {
                    EXPECT_DOUBLE_EQ(b.min, e.min);
                    EXPECT_DOUBLE_EQ(b.max, e.max);
                    // A tolerance, because the reader may sum in a different order than this loop.
                    EXPECT_NEAR(b.mean, e.sum / double(e.count), 1e-9);
                }
                EXPECT_EQ(b.alarmTemperature, std::optional<double>(e.alarm));
                ++w;
            }
        }
    }
}

TEST_F(GeneratedYear, EmptyAndBackwardRangesGiveNothing)
{
    const HistoryReader reader(s_dir->path());
    // The last reading is 600 s minus 111 ms before the year's end, so this range holds nothing.
    EXPECT_TRUE(reader.unitSeries(YearStart + 365 * DayMs, YearStart + 400 * DayMs, 100).empty());
    EXPECT_TRUE(reader.unitSeries(YearStart + DayMs, YearStart, 100).empty());
    // The generated year records no hosts, so even a range full of readings has no host summaries.
    EXPECT_TRUE(reader.hostSummaries(YearStart, YearStart + DayMs).empty());
}

TEST(HistoryReaderTest, FolderWithoutHistoryGivesEmptyResultsAndCreatesNothing)
{
    QTemporaryDir dir;
    const HistoryReader reader(dir.path());
    EXPECT_TRUE(reader.unitSeries(0, DayMs, 10).empty());
    EXPECT_TRUE(reader.hostSummaries(0, DayMs).empty());
    EXPECT_TRUE(reader.failurePeriods(0, DayMs).empty());
    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    reader.exportCsv(0, DayMs, csv);
    // With no data the export still writes the header row, ending in CRLF.
    EXPECT_EQ(csv.data(), "time,record,name,status,temperature,alarm_temperature,failure,answered,"
                          "round_trip_ms,attempts\r\n");
    // Reading a folder without history must not create a database file there.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(HistoryReaderTest, DamagedFileThrowsHistoryError)
{
    QTemporaryDir dir;
    // 4096 bytes of 'x' are not a valid SQLite file; the reader must throw rather than return
    // empty results.
    writeFileBytes(dir.filePath(u"history.sqlite"_s), QByteArray(4096, 'x'));
    const HistoryReader reader(dir.path());
    EXPECT_THROW(reader.hostSummaries(0, DayMs), HistoryError);
}

// A host history over ten minutes: which checks answered, with which round trip.
constexpr qint64 Q0 = 1'709'294'400'000; // 2024-03-01T12:00:00Z
constexpr qint64 MinuteMs = 60 * SecondMs;

// Host a follows the answers pattern, b fails at minutes 0–2, and c answers at minutes 0–1 with 31
// and 62 µs.
class HostHistory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HistoryStore store([] { return Q0; });
        ASSERT_TRUE(store.open(m_dir.path()).ok());
        CheckRecord check;
        // Outside the range: a failure just before it and an answer at its end.
        check.hosts.push_back({Q0 - 1, u"a"_s, false, std::nullopt, 3});
        const int answers[10] = {1, 0, 0, 1, 1, 1, 0, 1, 1, 0};
        for (int i = 0; i < 10; ++i) {
            const bool answered = answers[i] == 1;
            check.hosts.push_back(
                {Q0 + i * MinuteMs, u"a"_s, answered,
                 answered ? std::optional<qint64>(10'000 * (i + 1)) : std::nullopt,
                 answered ? 1 : 3});
            if (i < 3)
                check.hosts.push_back({Q0 + i * MinuteMs, u"b"_s, false, std::nullopt, 3});
            if (i < 2)
                check.hosts.push_back({Q0 + i * MinuteMs, u"c"_s, true, 31 * (i + 1), 1});
        }
        // This lies at exactly the range's end and is excluded; otherwise its 1,000,000 µs would
        // be a's worst round trip.
        check.hosts.push_back({Q0 + 10 * MinuteMs, u"a"_s, true, 1'000'000, 1});
        ASSERT_TRUE(store.record(check).ok());
    }

    QTemporaryDir m_dir;
};

TEST_F(HostHistory, SummaryGivesChecksFailuresAvailabilityAndRoundTrips)
{
    const HistoryReader reader(m_dir.path());
    // Summaries come back sorted by host name: a, b, c.
    const auto summaries = reader.hostSummaries(Q0, Q0 + 10 * MinuteMs);
    ASSERT_EQ(summaries.size(), 3u);
    // a: answered at 0, 3, 4, 5, 7, 8 with 10, 40, 50, 60, 80, 90 ms.
    EXPECT_EQ(summaries[0].host, u"a"_s);
    EXPECT_EQ(summaries[0].checks, 10);
    // a fails at minutes 1, 2, 6 and 9, so availability is 6 / 10 = 60 %. The mean is
    // (10+40+50+60+80+90) / 6 = 55 ms.
    EXPECT_EQ(summaries[0].failures, 4);
    EXPECT_DOUBLE_EQ(summaries[0].availabilityPercent, 60.0);
    EXPECT_EQ(summaries[0].meanRoundTripMs, std::optional<double>(55.0));
    EXPECT_EQ(summaries[0].worstRoundTripMs, std::optional<double>(90.0));
    EXPECT_EQ(summaries[1].host, u"b"_s);
    EXPECT_EQ(summaries[1].checks, 3);
    EXPECT_EQ(summaries[1].failures, 3);
    EXPECT_DOUBLE_EQ(summaries[1].availabilityPercent, 0.0);
    EXPECT_EQ(summaries[1].meanRoundTripMs, std::nullopt);
    EXPECT_EQ(summaries[1].worstRoundTripMs, std::nullopt);
    EXPECT_EQ(summaries[2].host, u"c"_s);
    EXPECT_EQ(summaries[2].checks, 2);
    EXPECT_EQ(summaries[2].failures, 0);
    EXPECT_DOUBLE_EQ(summaries[2].availabilityPercent, 100.0);
    // c: loopback-fast answers of 31 and 62 microseconds keep their fractions of a millisecond.
    EXPECT_DOUBLE_EQ(summaries[2].meanRoundTripMs.value_or(0), 0.0465);
    EXPECT_DOUBLE_EQ(summaries[2].worstRoundTripMs.value_or(0), 0.062);
}

TEST_F(HostHistory, FailurePeriodsRunFromTheFirstSilenceToTheNextAnswer)
{
    const HistoryReader reader(m_dir.path());
    std::vector<std::tuple<QString, qint64, qint64, bool>> periods;
    for (const FailurePeriod& p : reader.failurePeriods(Q0, Q0 + 10 * MinuteMs))
        periods.emplace_back(p.host, (p.startMs - Q0) / MinuteMs, (p.endMs - Q0) / MinuteMs,
                             p.ongoing);
    // a is silent at 1–2 and answers at 3, then silent at 6 and answers at 7. It is silent again
    // at 9, and its answer at 10 is outside the range, so that period is ongoing and ends at its
    // last silent check. b never answers, so it ends at 2, ongoing. The failure at Q0 - 1 is
    // outside the range and opens nothing.
    EXPECT_THAT(periods, ElementsAre(std::tuple(u"a"_s, 1, 3, false),
                                     std::tuple(u"a"_s, 6, 7, false),
                                     std::tuple(u"a"_s, 9, 9, true),
                                     std::tuple(u"b"_s, 0, 2, true)));
}

TEST(HistoryExportTest, CsvMatchesTheFixtureByteForByte)
{
    QTemporaryDir dir;
    HistoryStore store([] { return Q0; });
    ASSERT_TRUE(store.open(dir.path()).ok());
    // Builds a UnitReading from its fields in declaration order.
    auto unit = [](qint64 time, const QString& address, const QString& status,
                   std::optional<double> temperature, std::optional<double> alarm,
                   const QString& failure, int attempts) {
        return UnitReading{time, address, status, temperature, alarm, failure, attempts};
    };
    CheckRecord first;
    // A negative temperature, a missing alarm and a status containing a comma exercise the number
    // and quoting rules.
    first.units = {unit(Q0, u"10.0.0.5"_s, u"Cooling"_s, 21.5, 27, {}, 1),
                   unit(Q0 + 2000, u"unit-b.local:8080"_s, u"Connection Error"_s, std::nullopt,
                        27, u"Connection Error"_s, 3)};
    // Round trips in microseconds; the export gives milliseconds with their decimals.
    first.hosts = {{Q0 + 2000, u"srv1 main, \"db\""_s, true, 12'500, 1},
                   {Q0 + 2000, u"!Zürich\r\nbackup"_s, false, std::nullopt, 3},
                   {Q0 + 2000, u"loopback"_s, true, 31, 1},
                   {Q0 + 2000, u"gateway"_s, true, 40'000, 2},
                   {Q0 + 2000, u"switch"_s, true, 1'000'001, 1}};
    // Two alarm events at the same moment.
    first.alarms = {{Q0 + 2500, AlarmEventKind::Ping}, {Q0 + 2500, AlarmEventKind::AirConditioner}};
    CheckRecord second;
    second.units = {unit(Q0 + 10 * MinuteMs, u"10.0.0.5"_s, u"Cooling"_s, -3.25, std::nullopt, {}, 1),
                    unit(Q0 + 10 * MinuteMs, u"10.0.0.6"_s, u"Fan, low"_s, 0.1, 27.5, {}, 2)};
    // Before and at the end of the range: left out.
    second.hosts = {{Q0 - 1, u"early"_s, true, 1, 1}, {Q0 + 11 * MinuteMs, u"late"_s, true, 1, 1}};
    ASSERT_TRUE(store.record(first).ok());
    ASSERT_TRUE(store.record(second).ok());

    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    // The range ends at Q0 + 11 minutes, so the host at exactly that time is excluded.
    HistoryReader(dir.path()).exportCsv(Q0, Q0 + 11 * MinuteMs, csv);
    // Compared byte for byte with the stored fixture file, so any change in quoting, number format
    // or row order fails here.
    EXPECT_EQ(csv.data(), fileBytes(QStringLiteral(TOCSINEL_HISTORY_TEST_DATA "/export.csv")));
}

TEST(HistoryExportTest, DeviceThatRefusesTheBytesThrows)
{
    QTemporaryDir dir;
    QBuffer readOnly;
    // A read-only buffer refuses every write, so even the header fails and the export must throw.
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_THROW(HistoryReader(dir.path()).exportCsv(0, DayMs, readOnly), HistoryError);
}

} // namespace
