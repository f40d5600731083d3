/*
 * Tests the view layer over the history. They cover the four ranges with their captions, lengths,
 * spans and export names, and the stepped alarm-temperature line built from bucketed unit series.
 * Load and export are checked against HistoryReader's own results for the same span, so the view
 * is held to being a thin pass-through. Further cases cover a missing, empty or damaged file, and
 * a file held locked by another connection, where a shared atomic cancel flag must end a waiting
 * load early. writeTwoDays fills a temporary folder through HistoryStore, so every read test works
 * on a real file.
 */
#include "HistoryTestSupport.h"

#include "history/HistoryStore.h"
#include "history/HistoryView.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <future>
#include <sqlite3.h>
#include <thread>

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;

namespace {

// All times in these tests are epoch milliseconds, so durations are built from these in
// milliseconds.
constexpr qint64 MinuteMs = 60'000;
constexpr qint64 HourMs = 60 * MinuteMs;
constexpr qint64 DayMs = 24 * HourMs;
constexpr qint64 T0 = 1'709'294'400'000; // 2024-03-01T12:00:00Z

// The ranges are checked by position, so their order in HistoryView::ranges() is part of what is
// tested.
TEST(HistoryViewTest, RangesHaveTheirCaptionsLengthsSpansAndExportNames)
{
    struct Case
    {
        HistoryRange range;
        const char* label;
        qint64 days;
        const char* fileName;
    };
    const Case cases[] = {
        {HistoryRange::Day, "24 hours", 1, "tocsinel-history-24-hours.csv"},
        {HistoryRange::Week, "7 days", 7, "tocsinel-history-7-days.csv"},
        {HistoryRange::Month, "30 days", 30, "tocsinel-history-30-days.csv"},
        {HistoryRange::Year, "365 days", 365, "tocsinel-history-365-days.csv"},
    };
    // The sizes are compared first so the loop cannot index past the ranges list.
    ASSERT_EQ(HistoryView::ranges().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        EXPECT_EQ(HistoryView::ranges()[i], c.range);
        EXPECT_EQ(HistoryView::label(c.range), QString::fromLatin1(c.label));
        EXPECT_EQ(HistoryView::lengthMs(c.range), c.days * DayMs);
        EXPECT_EQ(HistoryView::exportFileName(c.range), QString::fromLatin1(c.fileName));
        // The span ends just after now, so a reading taken at this millisecond is in it.
        const HistorySpan span = HistoryView::spanEnding(c.range, T0);
        EXPECT_EQ(span.toMs, T0 + 1);
        // The span's width equals the range's length, so fromMs is T0 + 1 minus that length.
        EXPECT_EQ(span.toMs - span.fromMs, c.days * DayMs);
    }
}

// A unit series of buckets at "minutes" past T0, one minute wide, with those alarm temperatures.
UnitSeries alarmSeries(const QString& unit,
                       std::vector<std::pair<int, std::optional<double>>> buckets)
{
    // The unit name is kept and the buckets are filled in the order given.
    UnitSeries series{unit, {}};
    for (const auto& [minute, alarm] : buckets) {
        TemperatureBucket bucket;
        bucket.startMs = T0 + minute * MinuteMs;
        // count 1 marks each bucket as holding a reading, and an empty optional leaves the bucket
        // without an alarm temperature.
        bucket.count = 1;
        bucket.alarmTemperature = alarm;
        series.buckets.push_back(bucket);
    }
    return series;
}

// alarmLine is traced with one-minute buckets. The line starts at the first bucket's setting. At
// each change it adds a point at the old value and then the new one at that bucket's start, and it
// ends at the end of the last bucket, clipped to the span.
TEST(HistoryViewTest, AlarmLineStepsWhereTheRecordedSettingChanges)
{
    using P = AlarmLinePoint;
    // Minutes may be fractional: 9.5 gives T0 + 570000 ms.
    auto at = [](double minute, double temperature) {
        return P{T0 + qint64(minute * double(MinuteMs)), temperature};
    };
    const HistorySpan span{T0, T0 + 10 * MinuteMs};
    struct Case
    {
        const char* name;
        std::vector<UnitSeries> units;
        HistorySpan span;
        std::vector<P> expected;
    };
    // In the raised-setting case, buckets 0 and 1 record 27 and buckets 2 and 3 record 29.5. That
    // gives a flat run to minute 2, a step up at minute 2, and an end at minute 4, one bucket
    // width after bucket 3 starts. In the last case the final bucket would end at minute 10, but
    // the span ends at 9.5.
    const Case cases[] = {
        {"no unit", {}, span, {}},
        {"no alarm temperature recorded", {alarmSeries(u"u"_s, {{0, {}}, {1, {}}})}, span, {}},
        {"one setting: a flat line to the end of the last bucket",
         {alarmSeries(u"u"_s, {{0, 27.0}, {1, 27.0}, {2, 27.0}})},
         span,
         {at(0, 27), at(3, 27)}},
        {"a raised setting steps up at the bucket that recorded it",
         {alarmSeries(u"u"_s, {{0, 27.0}, {1, 27.0}, {2, 29.5}, {3, 29.5}})},
         span,
         {at(0, 27), at(2, 27), at(2, 29.5), at(4, 29.5)}},
        {"buckets without a setting hold the one before",
         {alarmSeries(u"u"_s, {{0, 27.0}, {1, {}}, {4, 26.0}})},
         span,
         {at(0, 27), at(4, 27), at(4, 26), at(5, 26)}},
        {"the highest of the units at one bucket",
         {alarmSeries(u"a"_s, {{0, 27.0}, {1, 25.0}}), alarmSeries(u"b"_s, {{1, 28.0}, {2, 28.0}})},
         span,
         {at(0, 27), at(1, 27), at(1, 28), at(3, 28)}},
        {"the end is cut at the span's end",
         {alarmSeries(u"u"_s, {{0, 27.0}, {9, 27.0}})},
         {T0, T0 + 9 * MinuteMs + 30'000},
         {at(0, 27), at(9.5, 27)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole point vector must match, so any extra, missing or reordered point fails the
        // case.
        EXPECT_EQ(HistoryView::alarmLine(c.units, MinuteMs, c.span), c.expected);
    }
}

// A small history: two units and two hosts every ten minutes over two days before T0.
void writeTwoDays(const QString& folder)
{
    // The store is built with a clock that always says T0.
    HistoryStore store([] { return T0; });
    ASSERT_TRUE(store.open(folder).ok());
    // The loop writes 288 checks, one every ten minutes from two days before T0 up to ten minutes
    // before it.
    for (qint64 t = T0 - 2 * DayMs; t < T0; t += 10 * MinuteMs) {
        CheckRecord check;
        // n counts ten-minute steps back from T0, from −288 to −1. Because n + u is never
        // positive, C++'s % gives −6 to 0, so temperatures stay between 14 and 20.
        const qint64 n = (t - T0) / (10 * MinuteMs);
        for (int u = 0; u < 2; ++u) {
            UnitReading reading{t + u,
                                u"10.0.0.%1"_s.arg(u + 1),
                                u"Cooling"_s,
                                20.0 + double((n + u) % 7),
                                27.0,
                                {},
                                1};
            check.units.push_back(reading);
        }
        for (int h = 0; h < 2; ++h) {
            // A host is silent whenever n + h is a multiple of five, which is every fifth check
            // for each host, with the two hosts offset by one.
            const bool answered = (n + h) % 5 != 0;
            check.hosts.push_back({t + 10 + h, u"host %1"_s.arg(h), answered,
                                   answered ? std::optional<qint64>(1 + n % 3) : std::nullopt,
                                   answered ? 1 : 3});
        }
        ASSERT_TRUE(store.record(check).ok());
    }
}

TEST(HistoryViewTest, LoadGivesTheReadersResultsForTheSpan)
{
    QTemporaryDir dir;
    writeTwoDays(dir.path());
    const HistoryReader reader(dir.path());
    for (HistoryRange range : HistoryView::ranges()) {
        SCOPED_TRACE(HistoryView::label(range).toStdString());
        const HistorySpan span = HistoryView::spanEnding(range, T0);
        const HistorySnapshot snapshot = HistoryView(dir.path()).load(range, span);
        EXPECT_EQ(snapshot.error, QString());
        EXPECT_FALSE(snapshot.historyEmpty);
        EXPECT_EQ(snapshot.range, range);
        EXPECT_EQ(snapshot.span, span);
        // The width must be the one the reader derives from the span and MaxBuckets, so the view
        // passes the same limit the reader is given.
        EXPECT_EQ(snapshot.bucketWidthMs,
                  HistoryReader::bucketWidthMs(span.fromMs, span.toMs, HistoryView::MaxBuckets));
        const auto units = reader.unitSeries(span.fromMs, span.toMs, HistoryView::MaxBuckets);
        ASSERT_EQ(snapshot.units.size(), 2u);
        ASSERT_EQ(snapshot.units.size(), units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(snapshot.units[i].unit, units[i].unit);
            ASSERT_EQ(snapshot.units[i].buckets.size(), units[i].buckets.size());
            // Every range, including the year, must fit within MaxBuckets buckets per unit.
            EXPECT_LE(snapshot.units[i].buckets.size(), size_t(HistoryView::MaxBuckets));
            for (size_t b = 0; b < units[i].buckets.size(); ++b) {
                EXPECT_EQ(snapshot.units[i].buckets[b].startMs, units[i].buckets[b].startMs);
                EXPECT_EQ(snapshot.units[i].buckets[b].mean, units[i].buckets[b].mean);
            }
        }
        const HostReport hosts = reader.hostReport(span.fromMs, span.toMs);
        ASSERT_EQ(snapshot.hosts.summaries.size(), 2u);
        for (size_t i = 0; i < hosts.summaries.size(); ++i) {
            EXPECT_EQ(snapshot.hosts.summaries[i].host, hosts.summaries[i].host);
            EXPECT_EQ(snapshot.hosts.summaries[i].checks, hosts.summaries[i].checks);
            EXPECT_EQ(snapshot.hosts.summaries[i].failures, hosts.summaries[i].failures);
        }
        // Only the number of periods is compared, not their contents.
        EXPECT_EQ(snapshot.hosts.periods.size(), hosts.periods.size());
    }
}

// historyEmpty tells whether the file holds any record at all, not whether the chosen span has
// data.
TEST(HistoryViewTest, EmptyHistoryIsToldFromAnEmptyRange)
{
    QTemporaryDir dir;
    const HistorySpan day = HistoryView::spanEnding(HistoryRange::Day, T0);
    // No file at all, then a file with no rows.
    EXPECT_TRUE(HistoryView(dir.path()).load(HistoryRange::Day, day).historyEmpty);
    {
        // The store lives only in this block, so it is destroyed before the view reads the file.
        HistoryStore store([] { return T0; });
        ASSERT_TRUE(store.open(dir.path()).ok());
    }
    EXPECT_TRUE(HistoryView(dir.path()).load(HistoryRange::Day, day).historyEmpty);
    // Readings older than the range: the range is empty, the history is not.
    {
        HistoryStore store([] { return T0; });
        ASSERT_TRUE(store.open(dir.path()).ok());
        CheckRecord check;
        // A reading three days before T0 lies outside the day span, which starts at T0 + 1 minus
        // one day.
        check.hosts.push_back({T0 - 3 * DayMs, u"h"_s, true, 1, 1});
        ASSERT_TRUE(store.record(check).ok());
    }
    const HistorySnapshot old = HistoryView(dir.path()).load(HistoryRange::Day, day);
    EXPECT_TRUE(old.units.empty());
    EXPECT_TRUE(old.hosts.summaries.empty());
    EXPECT_FALSE(old.historyEmpty);
    EXPECT_TRUE(HistoryReader(dir.path()).hasRecords());
}

TEST(HistoryViewTest, DamagedFileGivesItsReasonInsteadOfData)
{
    QTemporaryDir dir;
    // 8192 bytes of 'x' are not an SQLite file. The view must return an error naming the file,
    // with no data.
    writeFileBytes(dir.filePath(u"history.sqlite"_s), QByteArray(8192, 'x'));
    const HistorySnapshot snapshot =
        HistoryView(dir.path())
            .load(HistoryRange::Week, HistoryView::spanEnding(HistoryRange::Week, T0));
    EXPECT_THAT(snapshot.error.toStdString(), ::testing::HasSubstr("history.sqlite"));
    EXPECT_TRUE(snapshot.units.empty());
    EXPECT_TRUE(snapshot.hosts.summaries.empty());
}

// Another program holds the file locked against readers (exclusive locking in WAL mode).
class LockedHistory
{
public:
    // Exclusive locking mode with an open BEGIN EXCLUSIVE transaction and a pending insert keeps
    // the lock until the destructor runs, so other connections cannot read meanwhile.
    explicit LockedHistory(const QString& file)
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &m_db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(m_db,
                               "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                               "INSERT INTO alarms VALUES (1, 'ping')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    ~LockedHistory()
    {
        // The rollback undoes the inserted alarm, so the file ends as writeTwoDays left it.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }

private:
    sqlite3* m_db = nullptr;
};

TEST(HistoryViewTest, CancelStopsAQueryThatWaitsForALock)
{
    QTemporaryDir dir;
    writeTwoDays(dir.path());
    const HistorySpan span = HistoryView::spanEnding(HistoryRange::Week, T0);
    // The flag is atomic because the loading thread reads it while the test thread sets it.
    std::atomic<bool> cancel = false;

    // Raised before: nothing is read.
    cancel = true;
    EXPECT_THROW(HistoryView(dir.path(), &cancel).load(HistoryRange::Week, span), HistoryCancelled);
    cancel = false;

    const LockedHistory lock(dir.filePath(HistoryStore::fileName()));
    // Without a cancel, the lock is waited for and then reported.
    QElapsedTimer timer;
    timer.start();
    const HistorySnapshot locked = HistoryView(dir.path()).load(HistoryRange::Week, span);
    // The 100 ms slack allows for timer granularity. A lock without cancellation is waited out for
    // about the reader's busy timeout, then reported as error text in the snapshot rather than
    // thrown.
    EXPECT_GE(timer.elapsed(), HistoryReader::BusyTimeoutMs - 100);
    EXPECT_THAT(locked.error.toStdString(), ::testing::HasSubstr("locked"));

    // Raised while the reader waits: it gives up at once instead of after the lock's wait.
    timer.restart();
    // The load runs on its own thread so this thread can raise the flag while the load waits. The
    // 100 ms sleep gives the load time to reach the lock.
    auto load = std::async(std::launch::async, [&] {
        return HistoryView(dir.path(), &cancel).load(HistoryRange::Week, span);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
    EXPECT_THROW(load.get(), HistoryCancelled);
    // Finishing in under half the busy timeout shows the flag, not the timeout, ended the wait.
    EXPECT_LT(timer.elapsed(), HistoryReader::BusyTimeoutMs / 2);
}

TEST(HistoryViewTest, ExportIsTheReadersExportOfTheSpan)
{
    QTemporaryDir dir;
    writeTwoDays(dir.path());
    // This two-hour span ending an hour before T0 holds twelve of the ten-minute checks, and each
    // check writes two unit rows and two host rows.
    const HistorySpan span{T0 - 3 * HourMs, T0 - HourMs};
    QBuffer viewCsv;
    viewCsv.open(QIODevice::WriteOnly);
    HistoryView(dir.path()).exportCsv(span, viewCsv);
    QBuffer readerCsv;
    readerCsv.open(QIODevice::WriteOnly);
    HistoryReader(dir.path()).exportCsv(span.fromMs, span.toMs, readerCsv);
    // Byte-for-byte equality means the view adds nothing of its own, neither a header nor a
    // different span.
    EXPECT_EQ(viewCsv.data(), readerCsv.data());
    EXPECT_EQ(parseCsv(viewCsv.data()).size(), 1u + 12 * 4); // header, 12 checks of 4 rows
}

} // namespace
