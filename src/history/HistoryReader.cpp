#include "history/HistoryReader.h"

#include "history/CsvWriter.h"
#include "history/HistorySchema.h"
#include "history/HistoryStore.h"
#include "history/SqliteDb.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <array>
#include <sqlite3.h>

namespace {

// Readers wait longer than the store: they hold no check up.
constexpr int ReaderBusyTimeoutMs = 2000;

template <typename Body>
auto translated(const QString& path, Body body)
{
    try {
        return body();
    } catch (const SqliteError& error) {
        throw HistoryError(error.message() + QStringLiteral(" (") +
                           QDir::toNativeSeparators(path) + QStringLiteral(")"));
    }
}

QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString decimal(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString optionalDecimal(const SqliteStatement& row, int column)
{
    return row.isNull(column) ? QString() : decimal(row.real(column));
}

QString optionalInteger(const SqliteStatement& row, int column)
{
    return row.isNull(column) ? QString() : QString::number(row.int64(column));
}

} // namespace

HistoryReader::HistoryReader(const QString& folder)
    : m_path(QDir(folder).filePath(HistoryStore::fileName()))
{
}

bool HistoryReader::connect(SqliteDb& db) const
{
    if (!QFileInfo::exists(m_path))
        return false;
    db.open(m_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    sqlite3_busy_timeout(db.handle(), ReaderBusyTimeoutMs);
    return HistorySchema::checkForReading(db);
}

qint64 HistoryReader::bucketWidthMs(qint64 fromMs, qint64 toMs, int maxBuckets)
{
    const qint64 span = std::max<qint64>(toMs - fromMs, 1);
    const qint64 buckets = std::max(maxBuckets, 1);
    return (span + buckets - 1) / buckets;
}

std::vector<UnitSeries> HistoryReader::unitSeries(qint64 fromMs, qint64 toMs, int maxBuckets) const
{
    return translated(m_path, [&] {
        std::vector<UnitSeries> series;
        SqliteDb db;
        if (toMs <= fromMs || !connect(db))
            return series;
        SqliteStatement query(db, R"sql(
            SELECT u.address, b.bucket, b.readings, b.failures, b.low, b.high, b.mean, b.alarm
            FROM (SELECT unit_id, (time_ms - ?1) / ?3 AS bucket,
                         count(temperature) AS readings, count(*) - count(temperature) AS failures,
                         min(temperature) AS low, max(temperature) AS high,
                         avg(temperature) AS mean, max(alarm_temperature) AS alarm
                  FROM unit_readings WHERE time_ms >= ?1 AND time_ms < ?2
                  GROUP BY unit_id, bucket) AS b
            JOIN units AS u ON u.id = b.unit_id
            ORDER BY u.address, b.bucket)sql");
        const qint64 width = bucketWidthMs(fromMs, toMs, maxBuckets);
        query.bind(1, fromMs);
        query.bind(2, toMs);
        query.bind(3, width);
        while (query.step()) {
            const QString unit = query.text(0);
            if (series.empty() || series.back().unit != unit)
                series.push_back({unit, {}});
            TemperatureBucket bucket;
            bucket.startMs = fromMs + query.int64(1) * width;
            bucket.count = query.int64(2);
            bucket.failures = query.int64(3);
            if (bucket.count > 0) {
                bucket.min = query.real(4);
                bucket.max = query.real(5);
                bucket.mean = query.real(6);
            }
            bucket.alarmTemperature = query.optionalReal(7);
            series.back().buckets.push_back(bucket);
        }
        return series;
    });
}

std::vector<HostSummary> HistoryReader::hostSummaries(qint64 fromMs, qint64 toMs) const
{
    return translated(m_path, [&] {
        std::vector<HostSummary> summaries;
        SqliteDb db;
        if (toMs <= fromMs || !connect(db))
            return summaries;
        SqliteStatement query(db, R"sql(
            SELECT h.line, s.checks, s.failures, s.mean_rtt, s.worst_rtt
            FROM (SELECT host_id, count(*) AS checks, sum(answered = 0) AS failures,
                         avg(round_trip_ms) AS mean_rtt, max(round_trip_ms) AS worst_rtt
                  FROM host_results WHERE time_ms >= ?1 AND time_ms < ?2
                  GROUP BY host_id) AS s
            JOIN hosts AS h ON h.id = s.host_id
            ORDER BY h.line)sql");
        query.bind(1, fromMs);
        query.bind(2, toMs);
        while (query.step()) {
            HostSummary summary;
            summary.host = query.text(0);
            summary.checks = query.int64(1);
            summary.failures = query.int64(2);
            summary.availabilityPercent =
                100.0 * double(summary.checks - summary.failures) / double(summary.checks);
            summary.meanRoundTripMs = query.optionalReal(3);
            summary.worstRoundTripMs = query.optionalInt64(4);
            summaries.push_back(summary);
        }
        return summaries;
    });
}

std::vector<FailurePeriod> HistoryReader::failurePeriods(qint64 fromMs, qint64 toMs) const
{
    return translated(m_path, [&] {
        std::vector<FailurePeriod> periods;
        SqliteDb db;
        if (toMs <= fromMs || !connect(db))
            return periods;
        // One pass in time order; each host's open period closes at its next answer.
        struct Open
        {
            qint64 startMs;
            qint64 lastFailureMs;
        };
        QHash<qint64, Open> open;
        std::vector<std::pair<qint64, FailurePeriod>> found;
        SqliteStatement rows(db, "SELECT host_id, time_ms, answered FROM host_results "
                                 "WHERE time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, position");
        rows.bind(1, fromMs);
        rows.bind(2, toMs);
        while (rows.step()) {
            const qint64 host = rows.int64(0);
            const qint64 time = rows.int64(1);
            const auto it = open.find(host);
            if (rows.int64(2) == 0) {
                if (it == open.end())
                    open.insert(host, {time, time});
                else
                    it->lastFailureMs = time;
            } else if (it != open.end()) {
                found.push_back({host, {QString(), it->startMs, time, false}});
                open.erase(it);
            }
        }
        for (auto it = open.cbegin(); it != open.cend(); ++it)
            found.push_back({it.key(), {QString(), it->startMs, it->lastFailureMs, true}});

        SqliteStatement names(db, "SELECT line FROM hosts WHERE id = ?1");
        QHash<qint64, QString> lines;
        for (auto& [host, period] : found) {
            auto line = lines.find(host);
            if (line == lines.end()) {
                names.bind(1, host);
                line = lines.insert(host, names.step() ? names.text(0) : QString());
                names.reset();
            }
            period.host = *line;
            periods.push_back(period);
        }
        std::sort(periods.begin(), periods.end(), [](const FailurePeriod& a, const FailurePeriod& b) {
            return a.host != b.host ? a.host < b.host : a.startMs < b.startMs;
        });
        return periods;
    });
}

void HistoryReader::exportCsv(qint64 fromMs, qint64 toMs, QIODevice& out) const
{
    translated(m_path, [&] {
        CsvWriter csv(out);
        for (const char* name : {"time", "record", "name", "status", "temperature",
                                 "alarm_temperature", "failure", "answered", "round_trip_ms",
                                 "attempts"})
            csv.field(QString::fromLatin1(name));
        csv.endRow();
        SqliteDb db;
        if (toMs <= fromMs || !connect(db)) {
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
        SqliteStatement hosts(db, R"sql(
            SELECT r.time_ms, h.line, r.answered, r.round_trip_ms, r.attempts
            FROM host_results AS r JOIN hosts AS h ON h.id = r.host_id
            WHERE r.time_ms >= ?1 AND r.time_ms < ?2 ORDER BY r.time_ms, r.position)sql");
        SqliteStatement alarms(db, "SELECT time_ms, kind FROM alarms "
                                   "WHERE time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, rowid");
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
                if (ready[i] && (next < 0 || streams[i]->int64(0) < streams[next]->int64(0)))
                    next = i;
            }
            if (next < 0)
                break;
            const SqliteStatement& row = *streams[next];
            csv.field(isoTime(row.int64(0)));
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
                for (int i = 0; i < 4; ++i)
                    csv.empty();
                csv.field(QString::number(row.int64(2)));
                csv.field(optionalInteger(row, 3));
                csv.field(QString::number(row.int64(4)));
            } else {
                csv.field(QStringLiteral("alarm"));
                csv.field(row.text(1));
                for (int i = 0; i < 7; ++i)
                    csv.empty();
            }
            csv.endRow();
            ready[next] = streams[next]->step();
        }
        csv.flush();
    });
}
