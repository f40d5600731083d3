/*
 * Turns a chosen range into a time span ending now and loads the unit temperature series and host
 * report for it through HistoryReader. It also writes that span out as CSV and reduces the units'
 * alarm temperatures to one stepped line. load() runs the two queries at once and turns a
 * HistoryError into the snapshot's error text, while a cancellation leaves the call.
 */
#include "history/HistoryView.h"

#include <algorithm>
#include <future>
#include <map>

namespace {

constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;

} // namespace

HistoryView::HistoryView(const QString& folder, const std::atomic<bool>* cancel)
    : m_folder(folder), m_cancel(cancel)
{
}

QString HistoryView::label(HistoryRange range)
{
    switch (range) {
    case HistoryRange::Day:
        return QStringLiteral("24 hours");
    case HistoryRange::Week:
        return QStringLiteral("7 days");
    case HistoryRange::Month:
        return QStringLiteral("30 days");
    // Year, and any value outside the four, falls through to the 365-day default below; lengthMs()
    // does the same.
    case HistoryRange::Year:
        break;
    }
    return QStringLiteral("365 days");
}

qint64 HistoryView::lengthMs(HistoryRange range)
{
    switch (range) {
    case HistoryRange::Day:
        return DayMs;
    case HistoryRange::Week:
        return 7 * DayMs;
    case HistoryRange::Month:
        return 30 * DayMs;
    case HistoryRange::Year:
        break;
    }
    return 365 * DayMs;
}

// Example: Day at nowMs 90,000,000 gives {3,600,001, 90,000,001}, exactly 86,400,000 ms wide.
HistorySpan HistoryView::spanEnding(HistoryRange range, qint64 nowMs)
{
    // The range includes a reading taken at this very millisecond.
    return {nowMs + 1 - lengthMs(range), nowMs + 1};
}

QString HistoryView::exportFileName(HistoryRange range)
{
    // Spaces become hyphens: Week gives tocsinel-history-7-days.csv.
    return QStringLiteral("tocsinel-history-%1.csv").arg(label(range).replace(u' ', u'-'));
}

HistorySnapshot HistoryView::load(HistoryRange range, HistorySpan span) const
{
    HistorySnapshot snapshot;
    snapshot.range = range;
    snapshot.span = span;
    snapshot.bucketWidthMs = HistoryReader::bucketWidthMs(span.fromMs, span.toMs, MaxBuckets);
    const HistoryReader reader(m_folder, m_cancel);
    try {
        // Each query opens its own read-only connection: the host report runs beside the
        // unit series instead of after it.
        auto hosts = std::async(std::launch::async, [&reader, span] {
            return reader.hostReport(span.fromMs, span.toMs);
        });
        std::vector<UnitSeries> units;
        try {
            units = reader.unitSeries(span.fromMs, span.toMs, MaxBuckets);
        } catch (...) {
            // The host query holds a reference to reader, so it is let finish before the error
            // leaves this scope.
            hosts.wait();
            throw;
        }
        // get() also rethrows an error the host query raised, and the handlers below catch it like
        // one from unitSeries().
        snapshot.hosts = hosts.get();
        snapshot.units = std::move(units);
        // Only an empty result asks whether the file holds any rows at all, telling an empty
        // history from a quiet range.
        if (snapshot.units.empty() && snapshot.hosts.summaries.empty())
            snapshot.historyEmpty = !reader.hasRecords();
    } catch (const HistoryCancelled&) {
        throw;
    } catch (const HistoryError& error) {
        // Partial results are dropped, so the snapshot carries only the message.
        snapshot.units.clear();
        snapshot.hosts = {};
        snapshot.error = error.message();
    }
    return snapshot;
}

void HistoryView::exportCsv(HistorySpan span, QIODevice& out) const
{
    HistoryReader(m_folder, m_cancel).exportCsv(span.fromMs, span.toMs, out);
}

std::vector<AlarmLinePoint> HistoryView::alarmLine(const std::vector<UnitSeries>& units,
                                                   qint64 bucketWidthMs, HistorySpan span)
{
    // One alarm temperature is in force for all units: the highest recorded per bucket.
    std::map<qint64, double> byStart;
    for (const UnitSeries& series : units) {
        for (const TemperatureBucket& bucket : series.buckets) {
            // A bucket without an alarm temperature adds no point, and the line runs on across it.
            if (!bucket.alarmTemperature)
                continue;
            auto [it, added] = byStart.emplace(bucket.startMs, *bucket.alarmTemperature);
            if (!added)
                it->second = std::max(it->second, *bucket.alarmTemperature);
        }
    }
    // Points only where the temperature changes (a vertical step) and at the line's end.
    std::vector<AlarmLinePoint> line;
    // Example with width 10: starts 0, 10 and 20 at 50, 50 and 60 give (0,50), (20,50), (20,60);
    // the end step below adds (30,60).
    for (const auto& [start, temperature] : byStart) {
        if (line.empty()) {
            line.push_back({start, temperature});
        } else if (temperature != line.back().temperature) {
            line.push_back({start, line.back().temperature});
            line.push_back({start, temperature});
        }
    }
    if (!line.empty()) {
        // The last step ends with its bucket but never past the span's end; an end no later than
        // the last point adds nothing.
        const qint64 end = std::min(byStart.rbegin()->first + bucketWidthMs, span.toMs);
        if (end > line.back().timeMs)
            line.push_back({end, line.back().temperature});
    }
    return line;
}
