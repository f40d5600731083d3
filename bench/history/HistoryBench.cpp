// Recording one check of 20 hosts and 4 units, into a new file and into a year's history; the
// queries of the History window over a year at a 600 s interval; the file size per year
// for 20 hosts and 4 units every 600 s (printed, and reported as the counters of
// BM_FileSizePerYear); and the pruning of three years of that history while checks go on
// (BM_PruneYearsWhileChecking).
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;
constexpr qint64 IntervalMs = 600'000;
constexpr qint64 YearStart = 1'672'531'200'000; // 2023-01-01T00:00:00Z
constexpr qint64 YearEnd = YearStart + 365 * DayMs;
constexpr int PruneYears = 3;
constexpr qint64 YearsStart = YearEnd - PruneYears * 365 * DayMs;
constexpr int Hosts = 20;
constexpr int Units = 4;

// One check as the cycle fills it: host lines with comments, a silent host now and then,
// round trips of a few milliseconds, unit temperatures around 22 degrees.
CheckRecord checkAt(qint64 timeMs, qint64 n)
{
    CheckRecord check;
    check.hosts.reserve(Hosts);
    for (int i = 0; i < Hosts; ++i) {
        HostResult host;
        host.timeMs = timeMs + i * 3;
        host.host = u"192.168.10.%1 rack %2 server"_s.arg(10 + i).arg(i % 4);
        host.answered = (n * 31 + i) % 97 != 0;
        if (host.answered)
            host.roundTripUs = 1000 * (1 + (n + i) % 7) + 37;
        host.attempts = host.answered ? 1 : 3;
        check.hosts.push_back(host);
    }
    for (int i = 0; i < Units; ++i) {
        UnitReading unit;
        unit.timeMs = timeMs + 100 + i * 40;
        unit.unit = u"192.168.20.%1"_s.arg(i + 1);
        unit.alarmTemperature = 27;
        if ((n + i) % 211 == 0) {
            unit.status = u"Connection Error"_s;
            unit.failure = u"Connection Error"_s;
            unit.attempts = 3;
        } else {
            unit.status = u"Cooling"_s;
            unit.temperature = 20.0 + double((n * 13 + i * 7) % 60) / 10.0;
        }
        check.units.push_back(unit);
    }
    if (!check.hosts[size_t(n % Hosts)].answered)
        check.alarms.push_back({timeMs + 300, AlarmEventKind::Ping});
    return check;
}

// Writes the checks every 600 s from "start" up to YearEnd into "folder", at least
// "hostsPerTransaction" host rows per transaction (1: one transaction per check, as the cycle
// does; more writes the same file sooner). The clock stands at YearEnd, so nothing is pruned.
void writeHistory(const QString& folder, qint64 start, size_t hostsPerTransaction)
{
    HistoryStore store([] { return YearEnd; });
    store.open(folder);
    CheckRecord batch;
    qint64 n = 0;
    for (qint64 t = start; t < YearEnd; t += IntervalMs, ++n) {
        const CheckRecord check = checkAt(t, n);
        batch.units.insert(batch.units.end(), check.units.begin(), check.units.end());
        batch.hosts.insert(batch.hosts.end(), check.hosts.begin(), check.hosts.end());
        batch.alarms.insert(batch.alarms.end(), check.alarms.begin(), check.alarms.end());
        if (batch.hosts.size() >= hostsPerTransaction) {
            store.record(batch);
            batch = {};
        }
    }
    if (!batch.empty())
        store.record(batch);
}

// A year of checks, written once, one transaction per check.
const QString& yearFolder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        writeHistory(dir.path(), YearStart, 1);
        return dir.path();
    }();
    return path;
}

// PruneYears years of checks up to YearEnd, written a few thousand rows per transaction.
const QString& yearsFolder()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        writeHistory(dir.path(), YearsStart, 20000);
        return dir.path();
    }();
    return path;
}

void BM_RecordCheck(benchmark::State& state)
{
    const bool onYear = state.range(0) == 1;
    QTemporaryDir copy;
    QString folder = copy.path();
    if (onYear) {
        QFile::copy(QDir(yearFolder()).filePath(HistoryStore::fileName()),
                    copy.filePath(HistoryStore::fileName()));
    }
    qint64 now = YearEnd;
    HistoryStore store([&] { return now; });
    if (!store.open(folder).ok()) {
        state.SkipWithError("cannot open the history");
        return;
    }
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const CheckRecord check = checkAt(now, n++);
        now += IntervalMs;
        state.ResumeTiming();
        const HistoryOutcome outcome = store.record(check);
        if (!outcome.ok()) {
            state.SkipWithError(outcome.consoleLine.toUtf8().constData());
            return;
        }
    }
    state.SetLabel(onYear ? "onto a year of history" : "into a new file");
}
BENCHMARK(BM_RecordCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_UnitSeriesYear(benchmark::State& state)
{
    const HistoryReader reader(yearFolder());
    for (auto _ : state) {
        const auto series = reader.unitSeries(YearStart, YearEnd, int(state.range(0)));
        benchmark::DoNotOptimize(series.data());
    }
}
BENCHMARK(BM_UnitSeriesYear)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The host table's figures and the time strip's failure periods, from one pass.
void BM_HostReportYear(benchmark::State& state)
{
    const HistoryReader reader(yearFolder());
    for (auto _ : state) {
        const HostReport report = reader.hostReport(YearStart, YearEnd);
        benchmark::DoNotOptimize(report.summaries.data());
    }
}
BENCHMARK(BM_HostReportYear)->Unit(benchmark::kMillisecond);

void BM_FileSizePerYear(benchmark::State& state)
{
    const qint64 bytes = QFileInfo(QDir(yearFolder()).filePath(HistoryStore::fileName())).size();
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes);
    state.counters["bytes"] = double(bytes);
    state.counters["MiB"] = double(bytes) / (1024.0 * 1024.0);
    static bool printed = false;
    if (!printed) {
        printed = true;
        std::printf("history.sqlite after a year of %d hosts and %d units every 600 s: %.1f MiB "
                    "(%lld bytes)\n",
                    Hosts, Units, double(bytes) / (1024.0 * 1024.0), static_cast<long long>(bytes));
    }
}
BENCHMARK(BM_FileSizePerYear)->Iterations(1);

// The history of PruneYears years opened by the history's own thread (as the program does at
// start), which prunes everything over 400 days old batch by batch, while the cycle hands it a
// check every 20 ms (far more often than a real interval, so that many land in the pruning).
// Counters: the longest pruning transaction (from the end of the work before it to its
// commit), the largest the journal (-wal) grew, and the longest a check waited from being
// handed over to being written; goals: a few MiB, and at most 100 ms.
void BM_PruneYearsWhileChecking(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir copy;
        if (!QFile::copy(QDir(yearsFolder()).filePath(HistoryStore::fileName()),
                         copy.filePath(HistoryStore::fileName()))) {
            state.SkipWithError("cannot copy the history");
            return;
        }
        const QString journal = copy.filePath(HistoryStore::fileName()) + u"-wal"_s;
        state.ResumeTiming();

        // Written on the writer's thread only; read here once it is idle (its lock orders them).
        Clock::time_point lastEnd;
        double largestBatchMs = 0;
        double longestWaitMs = 0;
        qint64 journalPeak = 0;
        qint64 batches = 0;
        qint64 rowsPruned = 0;
        qint64 checksWritten = 0;
        bool opened = false;
        const auto noteJournal = [&] {
            journalPeak = std::max(journalPeak, QFileInfo(journal).size());
        };

        QObject receiver;
        qint64 now = YearEnd;
        HistoryWriter writer(&receiver, [&now] { return now; });
        writer.post([&](HistoryStore& store, const HistoryWriter::Reply&) {
            store.setAfterPruneBatch([&](qint64 rows) {
                const Clock::time_point end = Clock::now();
                largestBatchMs = std::max(largestBatchMs, ms(end - lastEnd));
                lastEnd = end;
                ++batches;
                rowsPruned += rows;
                noteJournal();
            });
            opened = store.open(copy.path()).ok();
            lastEnd = Clock::now();
        });
        qint64 n = 0;
        while (!writer.waitForIdle(20)) {
            const Clock::time_point handed = Clock::now();
            writer.post([&, handed, check = checkAt(now, n++)](HistoryStore& store,
                                                               const HistoryWriter::Reply&) {
                store.record(check);
                lastEnd = Clock::now();
                longestWaitMs = std::max(longestWaitMs, ms(lastEnd - handed));
                ++checksWritten;
                noteJournal();
            });
        }
        if (!opened || rowsPruned == 0) {
            state.SkipWithError("the history was not opened, or nothing was pruned");
            return;
        }
        state.counters["largest_batch_ms"] = largestBatchMs;
        state.counters["wal_peak_mib"] = double(journalPeak) / (1024.0 * 1024.0);
        state.counters["check_delay_max_ms"] = longestWaitMs;
        state.counters["batches"] = double(batches);
        state.counters["rows_pruned"] = double(rowsPruned);
        state.counters["checks_meanwhile"] = double(checksWritten);
    }
}
BENCHMARK(BM_PruneYearsWhileChecking)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
