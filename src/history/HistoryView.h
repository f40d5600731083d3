#pragma once

#include "history/HistoryReader.h"

#include <QString>

#include <array>
#include <atomic>
#include <vector>

class QIODevice;

/// The ranges the History window offers, each ending now.
enum class HistoryRange
{
    Day,   ///< "24 hours"
    Week,  ///< "7 days"
    Month, ///< "30 days"
    Year,  ///< "365 days"
};

/// [fromMs, toMs) in UTC epoch milliseconds.
struct HistorySpan
{
    qint64 fromMs = 0;
    qint64 toMs = 0;

    bool operator==(const HistorySpan&) const = default;
};

/// One point of the alarm temperature line.
struct AlarmLinePoint
{
    qint64 timeMs = 0;
    double temperature = 0;

    bool operator==(const AlarmLinePoint&) const = default;
};

/// Everything the History window shows for one range, read in one go.
struct HistorySnapshot
{
    HistoryRange range = HistoryRange::Day;
    HistorySpan span;
    qint64 bucketWidthMs = 0;
    std::vector<UnitSeries> units; ///< each unit's temperature buckets, ordered by address
    HostReport hosts;              ///< the host table's figures and the failure periods
    /// Nothing at all is recorded yet (not just in this range).
    bool historyEmpty = false;
    /// Why the history could not be read (empty when it was).
    QString error;
};

/// The query side of the History window, free of widgets: turns a range choice into the
/// reader's results. Its calls block; the window runs them on a worker thread.
class HistoryView
{
public:
    /// The most buckets (points) per unit series: a year gives buckets of about 4.4 hours.
    static constexpr int MaxBuckets = 2000;

    /// Reads history.sqlite in "folder"; a raised "cancel" flag stops a query in progress.
    explicit HistoryView(const QString& folder, const std::atomic<bool>* cancel = nullptr);

    /// The ranges in the order the window offers them.
    static constexpr std::array<HistoryRange, 4> ranges()
    {
        return {HistoryRange::Day, HistoryRange::Week, HistoryRange::Month, HistoryRange::Year};
    }
    /// The range's caption: "24 hours", "7 days", "30 days", "365 days".
    static QString label(HistoryRange range);
    /// The range's length in milliseconds.
    static qint64 lengthMs(HistoryRange range);
    /// The range that ends at "nowMs".
    static HistorySpan spanEnding(HistoryRange range, qint64 nowMs);
    /// The export's suggested file name, e.g. "tocsinel-history-7-days.csv".
    static QString exportFileName(HistoryRange range);

    /// The unit series and the host report of "span" (the two queries run side by side on
    /// connections of their own). A file that cannot be read gives a snapshot with "error"
    /// set; a cancelled query throws HistoryCancelled.
    HistorySnapshot load(HistoryRange range, HistorySpan span) const;

    /// Writes the span as CSV (HistoryReader::exportCsv); throws HistoryError.
    void exportCsv(HistorySpan span, QIODevice& out) const;

    /// The alarm temperature line of "units": the highest alarm temperature recorded at each
    /// bucket start, held until the next bucket that records one, so a changed setting shows
    /// as a step; the line ends at the end of its last bucket (within "span").
    static std::vector<AlarmLinePoint> alarmLine(const std::vector<UnitSeries>& units,
                                                 qint64 bucketWidthMs, HistorySpan span);

private:
    QString m_folder;
    const std::atomic<bool>* m_cancel;
};
