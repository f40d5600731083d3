/*
 * Answers read-only questions about the history file: whether anything is recorded, per-unit
 * temperature buckets, per-host summaries and failure periods, a CSV export, and the last recorded
 * check. Each public method runs its work inside translated(), which turns SQLite failures into
 * HistoryError and, once the cancel flag is up, into HistoryCancelled. The work opens its own
 * connection through connect(), which returns the file's schema version (0 meaning no history) and
 * installs handlers that watch the cancel flag. The aggregations read rows once in time order and
 * keep per-unit or per-host state in a hash. They then look up names and sort by them.
 */
#include "history/HistoryReader.h"

#include "history/CsvWriter.h"
#include "history/HistoryFileType.h"
#include "history/HistorySchema.h"
#include "history/HistoryStore.h"
#include "history/SqliteDb.h"
#include "history/SqliteLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Waits for a lock in short steps (readers wait longer than the store: they hold no check up),
// and gives up at once when the query is cancelled.
constexpr int BusyStepMs = 5;

// SQLite's busy handler: "calls" counts the earlier retries for this lock, and returning 0 makes
// SQLite give up with a busy error. With 5 ms steps and a 2000 ms limit, the call with calls = 400
// gives up. A null flag, possible when no cancel flag was given, means waiting by time alone.
int waitWhileBusy(void* cancel, int calls)
{
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    if ((flag && flag->load()) || calls * BusyStepMs >= HistoryReader::BusyTimeoutMs)
        return 0;
    sqliteLibrary().sleep(BusyStepMs);
    return 1;
}

// Called by SQLite every few thousand steps of a query: non-zero interrupts it.
int interruptWhenCancelled(void* cancel)
{
    // Installed by connect() only when a cancel flag exists, so the pointer here is never null.
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

QString isoTime(qint64 ms)
{
    // Always UTC with milliseconds, e.g. 0 gives "1970-01-01T00:00:00.000Z".
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString decimal(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString optionalDecimal(const SqliteStatement& row, int column)
{
    // A NULL column becomes an empty CSV field rather than "0".
    return row.isNull(column) ? QString() : decimal(row.real(column));
}

// Microseconds as milliseconds, exactly: "0.031", "12.5", "40".
QString optionalMilliseconds(const SqliteStatement& row, int column)
{
    if (row.isNull(column))
        return QString();
    // Round trips are never negative.
    const qint64 us = std::max<qint64>(row.int64(column), 0);
    // Whole milliseconds first, then the remainder as three digits with trailing zeros cut: 12500
    // gives "12" and "500", so "12.5"; 31 gives "0.031"; 40000 gives "40" with no point.
    QString text = QString::number(us / 1000);
    if (const qint64 fraction = us % 1000; fraction != 0) {
        QString digits = QStringLiteral("%1").arg(fraction, 3, 10, QLatin1Char('0'));
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += QLatin1Char('.');
        text += digits;
    }
    return text;
}

QByteArray withRoundTrip(const char* sql, int version)
{
    // The placeholder becomes the version's column expression, so version 1 files, which store
    // milliseconds, are scaled to microseconds inside the query.
    return QByteArray(sql).replace("ROUND_TRIP_US", HistorySchema::roundTripUsColumn(version));
}

} // namespace

// The cancel flag is only pointed to, not copied, so it must outlive every call on this reader.
HistoryReader::HistoryReader(const QString& folder, const std::atomic<bool>* cancel)
    : m_path(QDir(folder).filePath(HistoryStore::fileName())), m_cancel(cancel)
{
}

template <typename Body>
auto HistoryReader::translated(Body body) const
{
    try {
        // Checked before the body, so a query cancelled beforehand never opens the file.
        if (m_cancel && m_cancel->load())
            throw HistoryCancelled(QStringLiteral("cancelled"));
        return body();
    } catch (const SqliteError& error) {
        // An interrupt or a busy give-up caused by the flag surfaces here as a SQLite error. It is
        // reported as a cancellation, not a failure.
        if (m_cancel && m_cancel->load())
            throw HistoryCancelled(QStringLiteral("cancelled"));
        throw HistoryError(error.message() + QStringLiteral(" (") +
                           QDir::toNativeSeparators(m_path) + QStringLiteral(")"));
    }
}

int HistoryReader::connect(SqliteDb& db) const
{
    // A missing file counts as no history: version 0 with "db" left unopened, which every caller
    // turns into an empty result.
    if (!QFileInfo::exists(m_path))
        return 0;
    // A read-only open of a named pipe waits for a writer that never comes.
    if (const auto refusal = HistoryFileType::refusal(m_path))
        throw SqliteError(SQLITE_CANTOPEN, 0, *refusal);
    // NOMUTEX: the connection lives only within one call on one thread.
    db.open(m_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    // Installed even without a cancel flag; the handler then waits by time alone.
    sqliteLibrary().busy_handler(db.handle(), waitWhileBusy, const_cast<std::atomic<bool>*>(m_cancel));
    if (m_cancel) {
        // SQLite calls the handler every 1000 virtual-machine steps, so a long scan notices the
        // flag soon after it is raised.
        sqliteLibrary().progress_handler(db.handle(), 1000, interruptWhenCancelled,
                                 const_cast<std::atomic<bool>*>(m_cancel));
    }
    // Throws for a newer, foreign or unknown-version file; returns 0 for an empty file with no
    // tables.
    return HistorySchema::checkForReading(db);
}

bool HistoryReader::hasRecords() const
{
    return translated([&] {
        SqliteDb db;
        if (connect(db) == 0)
            return false;
        // EXISTS stops at the first row, so this stays cheap on a long history.
        return db.queryInt("SELECT EXISTS (SELECT 1 FROM unit_readings) OR "
                           "EXISTS (SELECT 1 FROM host_results)") != 0;
    });
}

qint64 HistoryReader::bucketWidthMs(qint64 fromMs, qint64 toMs, int maxBuckets)
{
    // Both span and bucket count are at least 1, and the division rounds up. For 0..1000 with 3
    // buckets the width is 334, so the last time, 999, lands in bucket 2 and no more than
    // maxBuckets are used.
    const qint64 span = std::max<qint64>(toMs - fromMs, 1);
    const qint64 buckets = std::max(maxBuckets, 1);
    return (span + buckets - 1) / buckets;
}

std::vector<UnitSeries> HistoryReader::unitSeries(qint64 fromMs, qint64 toMs, int maxBuckets) const
{
    return translated([&] {
        std::vector<UnitSeries> series;
        SqliteDb db;
        // An empty or inverted range returns no series without opening the file.
        if (toMs <= fromMs || connect(db) == 0)
            return series;
        // One pass in the stored (time) order, each unit's bucket closed when its next reading
        // falls into a later one: over a year this is cheaper than SQL's grouping, which sorts
        // every row by unit and bucket first.
        struct Unit
        {
            std::vector<TemperatureBucket> buckets;
            // -1 means no bucket is open yet, so the unit's first reading always opens one.
            qint64 index = -1; // of the open bucket
            double sum = 0;
        };
        // A bucket holding only failures keeps mean 0, since no temperature was summed.
        auto close = [](Unit& unit) {
            if (unit.index >= 0 && unit.buckets.back().count > 0)
                unit.buckets.back().mean = unit.sum / double(unit.buckets.back().count);
        };
        QHash<qint64, Unit> units;
        const qint64 width = bucketWidthMs(fromMs, toMs, maxBuckets);
        SqliteStatement rows(db, "SELECT unit_id, time_ms, temperature, alarm_temperature "
                                 "FROM unit_readings WHERE time_ms >= ?1 AND time_ms < ?2 "
                                 "ORDER BY time_ms, position");
        rows.bind(1, fromMs);
        rows.bind(2, toMs);
        while (rows.step()) {
            Unit& unit = units[rows.int64(0)];
            // For width 334, a reading at 700 ms past fromMs falls in bucket 2, which starts at
            // fromMs + 668.
            const qint64 index = (rows.int64(1) - fromMs) / width;
            // Rows come in time order, so a unit's index only grows: a change always opens a later
            // bucket, and buckets with no readings are never created.
            if (index != unit.index) {
                close(unit);
                unit.index = index;
                unit.sum = 0;
                unit.buckets.push_back({});
                unit.buckets.back().startMs = fromMs + index * width;
            }
            TemperatureBucket& bucket = unit.buckets.back();
            // A value no thermometer gives (infinite, from a file written by hand or by an
            // older program) counts as the failed reading it was.
            if (rows.isNull(2) || !Thermometer::gives(rows.real(2))) {
                ++bucket.failures;
            } else {
                const double temperature = rows.real(2);
                // The first good temperature seeds min and max instead of the 0 defaults. The
                // count covers only good readings, so earlier failures in the bucket do not spoil
                // the seed.
                bucket.min = bucket.count == 0 ? temperature : std::min(bucket.min, temperature);
                bucket.max = bucket.count == 0 ? temperature : std::max(bucket.max, temperature);
                unit.sum += temperature;
                ++bucket.count;
            }
            if (!rows.isNull(3) && std::isfinite(rows.real(3))) {
                const double alarm = rows.real(3);
                // value_or seeds with the first alarm value, so the result is the bucket's highest
                // finite alarm temperature.
                bucket.alarmTemperature = std::max(bucket.alarmTemperature.value_or(alarm), alarm);
            }
        }

        // A unit id missing from units gets an empty address; reset() lets the statement be bound
        // again for the next id.
        SqliteStatement names(db, "SELECT address FROM units WHERE id = ?1");
        for (auto it = units.begin(); it != units.end(); ++it) {
            // Each unit's last bucket is still open after the scan and gets its mean here.
            close(it.value());
            names.bind(1, it.key());
            series.push_back({names.step() ? names.text(0) : QString(),
                              std::move(it.value().buckets)});
            names.reset();
        }
        // QHash order is arbitrary, so series are sorted by address.
        std::sort(series.begin(), series.end(),
                  [](const UnitSeries& a, const UnitSeries& b) { return a.unit < b.unit; });
        return series;
    });
}

std::vector<HostSummary> HistoryReader::hostSummaries(qint64 fromMs, qint64 toMs) const
{
    return hostReport(fromMs, toMs).summaries;
}

std::vector<FailurePeriod> HistoryReader::failurePeriods(qint64 fromMs, qint64 toMs) const
{
    return hostReport(fromMs, toMs).periods;
}

HostReport HistoryReader::hostReport(qint64 fromMs, qint64 toMs) const
{
    return translated([&] {
        HostReport report;
        SqliteDb db;
        // An empty range gives version 0 without touching the file.
        const int version = toMs <= fromMs ? 0 : connect(db);
        if (version == 0)
            return report;
        // One pass in the stored (time) order, summed per host: cheaper over a year than
        // SQL's grouping, which sorts every row first. Each host's open failure period closes
        // at its next answer.
        struct Host
        {
            qint64 checks = 0;
            qint64 failures = 0;
            qint64 roundTrips = 0;
            double roundTripSum = 0;
            std::optional<qint64> worstRoundTrip; // microseconds
            std::optional<qint64> openStartMs;
            qint64 lastFailureMs = 0;
            std::vector<FailurePeriod> periods;
        };
        QHash<qint64, Host> hosts;
        SqliteStatement rows(db, withRoundTrip("SELECT host_id, time_ms, answered, ROUND_TRIP_US "
                                               "FROM host_results WHERE time_ms >= ?1 AND "
                                               "time_ms < ?2 ORDER BY time_ms, position",
                                               version)
                                     .constData());
        rows.bind(1, fromMs);
        rows.bind(2, toMs);
        while (rows.step()) {
            Host& host = hosts[rows.int64(0)];
            const qint64 time = rows.int64(1);
            ++host.checks;
            // An answered value of 0 is a failure. Only the first failure of a run sets the start,
            // while lastFailureMs follows every failure so an unfinished run has an end.
            if (rows.int64(2) == 0) {
                ++host.failures;
                if (!host.openStartMs)
                    host.openStartMs = time;
                host.lastFailureMs = time;
            } else if (host.openStartMs) {
                // The first answer after a failure run ends the period at this answer's time; the
                // host line is filled in after the name lookup.
                host.periods.push_back({QString(), *host.openStartMs, time, false});
                host.openStartMs.reset();
            }
            // Every row with a round trip counts toward mean and worst, whatever its answered
            // value.
            if (!rows.isNull(3)) {
                const qint64 roundTrip = rows.int64(3);
                ++host.roundTrips;
                host.roundTripSum += double(roundTrip);
                host.worstRoundTrip = std::max(host.worstRoundTrip.value_or(roundTrip), roundTrip);
            }
        }

        SqliteStatement names(db, "SELECT line FROM hosts WHERE id = ?1");
        // Pointers into the hash stay valid because nothing is inserted after this point.
        std::vector<std::pair<QString, Host*>> byLine;
        for (auto it = hosts.begin(); it != hosts.end(); ++it) {
            names.bind(1, it.key());
            byLine.emplace_back(names.step() ? names.text(0) : QString(), &it.value());
            names.reset();
        }
        // Only hosts are sorted; each host's periods were built in time order, so they come out
        // ordered by line and then start.
        std::sort(byLine.begin(), byLine.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [line, host] : byLine) {
            HostSummary summary;
            summary.host = line;
            summary.checks = host->checks;
            summary.failures = host->failures;
            // Every host in the hash came from at least one row, so checks is never 0. For
            // example, 10 checks with 1 failure give 90.
            summary.availabilityPercent =
                100.0 * double(host->checks - host->failures) / double(host->checks);
            if (host->roundTrips > 0)
                summary.meanRoundTripMs = host->roundTripSum / double(host->roundTrips) / 1000.0;
            if (host->worstRoundTrip)
                summary.worstRoundTripMs = double(*host->worstRoundTrip) / 1000.0;
            report.summaries.push_back(summary);
            if (host->openStartMs)
                host->periods.push_back({QString(), *host->openStartMs, host->lastFailureMs, true});
            for (FailurePeriod& period : host->periods) {
                period.host = line;
                report.periods.push_back(period);
            }
        }
        return report;
    });
}

void HistoryReader::exportCsv(qint64 fromMs, qint64 toMs, QIODevice& out) const
{
    translated([&] {
        CsvWriter csv(out);
        // The header is written before any check, so an empty range or a folder without history
        // still yields a header line.
        for (const char* name : {"time", "record", "name", "status", "temperature",
                                 "alarm_temperature", "failure", "answered", "round_trip_ms",
                                 "attempts"})
            csv.field(QString::fromLatin1(name));
        csv.endRow();
        SqliteDb db;
        const int version = toMs <= fromMs ? 0 : connect(db);
        if (version == 0) {
            csv.flush();
            return;
        }
        // Three streams in time order, merged; at one time units come first, then hosts, then
        // alarms.
        SqliteStatement units(db, R"sql(
            SELECT r.time_ms, u.address, r.status, r.temperature, r.alarm_temperature, r.failure,
                   r.attempts
            FROM unit_readings AS r JOIN units AS u ON u.id = r.unit_id
            WHERE r.time_ms >= ?1 AND r.time_ms < ?2 ORDER BY r.time_ms, r.position)sql");
        SqliteStatement hosts(db, withRoundTrip(R"sql(
            SELECT r.time_ms, h.line, r.answered, r.ROUND_TRIP_US, r.attempts
            FROM host_results AS r JOIN hosts AS h ON h.id = r.host_id
            WHERE r.time_ms >= ?1 AND r.time_ms < ?2 ORDER BY r.time_ms, r.position)sql",
                                                version)
                                      .constData());
        SqliteStatement alarms(db, "SELECT time_ms, kind FROM alarms "
                                   "WHERE time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, rowid");
        // ready[i] tells whether stream i holds a current row; all three start one step ahead.
        std::array<SqliteStatement*, 3> streams = {&units, &hosts, &alarms};
        std::array<bool, 3> ready = {};
        for (size_t i = 0; i < streams.size(); ++i) {
            streams[i]->bind(1, fromMs);
            streams[i]->bind(2, toMs);
            ready[i] = streams[i]->step();
        }
        for (;;) {
            int next = -1;
            for (int i = 0; i < 3; ++i) {
                // The strict "<" keeps the lower index on equal times, which puts units before
                // hosts before alarms.
                if (ready[i] && (next < 0 || streams[i]->int64(0) < streams[next]->int64(0)))
                    next = i;
            }
            if (next < 0)
                break;
            const SqliteStatement& row = *streams[next];
            csv.field(isoTime(row.int64(0)));
            // Unit rows fill status through failure, leave answered and round_trip_ms empty, and
            // end with attempts.
            if (next == 0) {
                csv.field(QStringLiteral("unit"));
                csv.field(row.text(1));
                csv.field(row.text(2));
                csv.field(optionalDecimal(row, 3));
                csv.field(optionalDecimal(row, 4));
                csv.field(row.text(5));
                csv.empty();
                csv.empty();
                csv.field(QString::number(row.int64(6)));
            } else if (next == 1) {
                csv.field(QStringLiteral("host"));
                csv.field(row.text(1));
                // Host rows leave status, temperature, alarm_temperature and failure empty.
                for (int i = 0; i < 4; ++i)
                    csv.empty();
                csv.field(QString::number(row.int64(2)));
                csv.field(optionalMilliseconds(row, 3));
                csv.field(QString::number(row.int64(4)));
            } else {
                csv.field(QStringLiteral("alarm"));
                csv.field(row.text(1));
                // Alarm rows put the kind in the name column and leave the seven later columns
                // empty.
                for (int i = 0; i < 7; ++i)
                    csv.empty();
            }
            csv.endRow();
            // Only the stream just written advances, so each stream keeps its own order within the
            // merge.
            ready[next] = streams[next]->step();
        }
        csv.flush();
    });
}

LastRecordedCheck HistoryReader::lastCheck() const
{
    return translated([&] {
        LastRecordedCheck last;
        SqliteDb db;
        // Unlike the range queries, this always connects, since there is no range to reject.
        const int version = connect(db);
        if (version == 0)
            return last;
        // Each check numbers its rows from 0, so the last check's rows are those from the
        // last row at position 0 on. The primary key's order lets both lookups read only the
        // end of the table.
        SqliteStatement units(db, R"sql(
            SELECT r.time_ms, u.address, r.status, r.temperature, r.alarm_temperature, r.failure,
                   r.attempts
            FROM unit_readings AS r JOIN units AS u ON u.id = r.unit_id
            WHERE r.time_ms >= (SELECT time_ms FROM unit_readings WHERE position = 0
                                ORDER BY time_ms DESC LIMIT 1)
            ORDER BY r.time_ms, r.position)sql");
        // If no row has position 0, the subquery yields NULL, the comparison fails, and no
        // readings are returned.
        while (units.step()) {
            UnitReading reading;
            reading.timeMs = units.int64(0);
            reading.unit = units.text(1);
            reading.status = units.text(2);
            // A stored value no thermometer gives leaves the temperature unset, as a failed
            // reading.
            if (!units.isNull(3) && Thermometer::gives(units.real(3)))
                reading.temperature = units.real(3);
            if (!units.isNull(4) && std::isfinite(units.real(4)))
                reading.alarmTemperature = units.real(4);
            reading.failure = units.text(5);
            reading.attempts = int(units.int64(6));
            last.units.push_back(reading);
        }
        SqliteStatement hosts(db, withRoundTrip(R"sql(
            SELECT r.time_ms, h.line, r.answered, r.ROUND_TRIP_US, r.attempts
            FROM host_results AS r JOIN hosts AS h ON h.id = r.host_id
            WHERE r.time_ms >= (SELECT time_ms FROM host_results WHERE position = 0
                                ORDER BY time_ms DESC LIMIT 1)
            ORDER BY r.time_ms, r.position)sql",
                                                version)
                                      .constData());
        while (hosts.step()) {
            HostResult result;
            result.timeMs = hosts.int64(0);
            result.host = hosts.text(1);
            result.answered = hosts.int64(2) != 0;
            if (!hosts.isNull(3))
                result.roundTripUs = hosts.int64(3);
            result.attempts = int(hosts.int64(4));
            last.hosts.push_back(result);
        }
        // Counts every alarm row in the file, not just the last check's; kinds other than the two
        // named ones are ignored.
        SqliteStatement alarms(db, "SELECT kind, count(*) FROM alarms GROUP BY kind");
        while (alarms.step()) {
            if (alarms.text(0) == alarmKindName(AlarmEventKind::Ping))
                last.pingAlarms = alarms.int64(1);
            else if (alarms.text(0) == alarmKindName(AlarmEventKind::AirConditioner))
                last.airConditionerAlarms = alarms.int64(1);
        }
        // Version 1 kept no check times.
        if (version >= 2) {
            // The latest check by end_ms; a file whose checks table is empty leaves timing unset.
            SqliteStatement checks(db, "SELECT end_ms, cycle_start_ms FROM checks "
                                       "ORDER BY end_ms DESC LIMIT 1");
            if (checks.step())
                last.timing = CheckTiming{checks.int64(1), checks.int64(0)};
        }
        return last;
    });
}
