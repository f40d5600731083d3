#pragma once

#include "history/CheckRecord.h"
#include "history/HistoryError.h"

#include <QString>

#include <atomic>
#include <optional>
#include <vector>

class QIODevice;
class SqliteDb;

/// The temperatures of one unit within one bucket of time [startMs, startMs + bucket width).
struct TemperatureBucket
{
    qint64 startMs = 0;
    qint64 count = 0;    ///< readings with a temperature
    qint64 failures = 0; ///< readings without one (the unit could not be read)
    double min = 0;      ///< min, max and mean of the temperatures (0 when count is 0)
    double max = 0;
    double mean = 0;
    /// The highest alarm temperature recorded in the bucket (the setting when it was read),
    /// none when no reading of the bucket carried one.
    std::optional<double> alarmTemperature;
};

/// One unit's temperature over a range, in buckets of equal width; buckets without any
/// reading are left out.
struct UnitSeries
{
    QString unit;
    std::vector<TemperatureBucket> buckets;
};

/// One host line's results over a range.
struct HostSummary
{
    QString host;                        ///< the host line as written in the list
    qint64 checks = 0;                   ///< results recorded
    qint64 failures = 0;                 ///< of which unanswered
    double availabilityPercent = 0;      ///< answered share of the checks, 0..100
    /// Over the answered checks, in milliseconds with the microseconds recorded as decimals.
    std::optional<double> meanRoundTripMs;
    std::optional<double> worstRoundTripMs;
};

/// A stretch of time in which a host line did not answer: from its first unanswered check to
/// the first answered one after it. When no answered check follows within the range, the
/// period is "ongoing" and ends at its last unanswered check.
struct FailurePeriod
{
    QString host;
    qint64 startMs = 0;
    qint64 endMs = 0;
    bool ongoing = false;
};

/// What the host table and the time strip show for a range, from one pass over the rows.
struct HostReport
{
    std::vector<HostSummary> summaries; ///< ordered by host line
    std::vector<FailurePeriod> periods; ///< ordered by host line and start
};

/// The most recent check recorded, as the metrics endpoint shows it after a start.
struct LastRecordedCheck
{
    std::vector<UnitReading> units; ///< the last air-conditioner check's readings, in its order
    std::vector<HostResult> hosts;  ///< the last ping check's results, in its order
    /// The most recent check's end and its cycle's start; none in a file without any.
    std::optional<CheckTiming> timing;
    qint64 airConditionerAlarms = 0; ///< every alarm row kept, by kind
    qint64 pingAlarms = 0;
};

/// Read-only queries of history.sqlite for the History window, the metrics and the export.
/// Each call opens a read-only connection of its own, so it may run on any thread while a
/// HistoryStore writes. Ranges are [fromMs, toMs) in UTC epoch milliseconds. A folder
/// without a history gives empty results; a damaged file throws HistoryError.
/// With a cancel flag, a query in progress (or waiting for a lock) stops soon after the flag
/// is raised and throws HistoryCancelled.
class HistoryReader
{
public:
    /// The longest wait for a connection that holds the file locked.
    static constexpr int BusyTimeoutMs = 2000;

    explicit HistoryReader(const QString& folder, const std::atomic<bool>* cancel = nullptr);

    /// The history file read.
    QString filePath() const { return m_path; }

    /// Whether anything at all is recorded: a unit reading or a host result.
    bool hasRecords() const;

    /// Each unit's temperatures aggregated in SQL into at most "maxBuckets" buckets of
    /// bucketWidthMs() each, the first starting at "fromMs"; units ordered by address.
    std::vector<UnitSeries> unitSeries(qint64 fromMs, qint64 toMs, int maxBuckets) const;
    /// The bucket width: the range divided by "maxBuckets", rounded up to whole milliseconds.
    static qint64 bucketWidthMs(qint64 fromMs, qint64 toMs, int maxBuckets);

    /// Checks, failures, availability and round-trip times per host line, ordered by line.
    std::vector<HostSummary> hostSummaries(qint64 fromMs, qint64 toMs) const;

    /// The failure periods of every host line, ordered by line and start.
    std::vector<FailurePeriod> failurePeriods(qint64 fromMs, qint64 toMs) const;

    /// Both of the above from one pass (what the History window needs for one range).
    HostReport hostReport(qint64 fromMs, qint64 toMs) const;

    /// The last recorded check of each kind and the alarm counts; empty without a history.
    /// Reads only the end of the tables, however long the history.
    LastRecordedCheck lastCheck() const;

    /// Writes the range as CSV (see CsvWriter: UTF-8, RFC 4180 quoting, CR LF). The header is
    ///   time,record,name,status,temperature,alarm_temperature,failure,answered,round_trip_ms,attempts
    /// and then one row per unit reading ("unit", the address), host result ("host", the
    /// host line) and alarm ("alarm", the kind: "ping" or "airconditioner"), in time order
    /// and, at one time, units before hosts before alarms, each in the order of its check.
    /// Times are ISO 8601 UTC with milliseconds ("2024-03-01T12:00:00.000Z"); temperatures
    /// the shortest decimal that reads back the same value ("21.5"); "answered" is 1 or 0;
    /// "round_trip_ms" is in milliseconds with the recorded microseconds as up to three decimals
    /// ("0.031", "12.5", "40"); fields that do not apply to a record are empty.
    void exportCsv(qint64 fromMs, qint64 toMs, QIODevice& out) const;

private:
    /// Opens "db" on the file; the file's version, 0 when there is no history yet.
    int connect(SqliteDb& db) const;
    template <typename Body>
    auto translated(Body body) const;

    QString m_path;
    const std::atomic<bool>* m_cancel = nullptr;
};
