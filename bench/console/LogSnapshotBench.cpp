// Log snapshot cost against the size of the log; start-up (load) time and resident memory with
// a 1,000,000-line log against an empty one; memory over many snapshots.
#include "console/LogList.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A log.txt of `lines` console lines of typical length, written once per size and
// line end (CR LF as the program writes it, or LF as an editor may leave it).
QString logFileOf(qint64 lines, bool crLf = true)
{
    static QTemporaryDir dir;
    static std::map<std::pair<qint64, bool>, QString> made;
    if (auto found = made.find({lines, crLf}); found != made.end())
        return found->second;
    const QString path = dir.filePath(u"log-%1-%2.txt"_s.arg(lines).arg(crLf ? 1 : 0));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray block;
    for (qint64 i = 0; i < lines; ++i) {
        block += i % 12 == 0 ? QByteArray("Log Count: ") + QByteArray::number(i / 12 + 1)
                             : QByteArray("1/2/24 3:04:05 PM> 192.168.10.") +
                                   QByteArray::number(i % 250) + " works.";
        block += crLf ? "\r\n" : "\n";
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
    made.emplace(std::pair{lines, crLf}, path);
    return path;
}

QStringList tenConsoleLines()
{
    QStringList lines;
    for (int i = 0; i < 10; ++i)
        lines.append(u"1/2/24 3:04:05 PM> 10.0.0.%1 works."_s.arg(i));
    return lines;
}

std::map<qint64, double> snapshotNanoseconds;

void BM_LogSnapshot(benchmark::State& state)
{
    const qint64 logLines = state.range(0);
    const QString original = logFileOf(logLines);
    const QString path = original + u".run"_s;
    QFile::remove(path);
    QFile::copy(original, path);
    LogList log;
    log.load(path);
    const QStringList console = tenConsoleLines();
    for (auto _ : state)
        log.logSnapshot(console);
    if (log.lastWrite() != LogList::WriteResult::Appended)
        state.SkipWithError("the snapshot did not append");
    state.counters["file_bytes"] = double(QFileInfo(path).size());
    QFile::remove(path);
}
BENCHMARK(BM_LogSnapshot)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// A "Vm...:" value of /proc/self/status in KiB, or -1.
long statusKiB(const char* field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Resets the peak resident size (VmHWM) to the current one.
bool resetPeakResident()
{
    QFile clearRefs(u"/proc/self/clear_refs"_s);
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// The log files the start-up figures compare: 0 empty, 1 a 1,000,000-line log with CR LF,
// 2 the same with LF, which the first snapshot mends.
QString startUpFile(int64_t kind)
{
    if (kind == 0) {
        const QString path = logFileOf(0);
        return path;
    }
    return logFileOf(1000000, kind == 1);
}

// A fresh copy of a log file for a run that writes to it.
QString runCopyOf(const QString& original)
{
    const QString path = original + u".run"_s;
    QFile::remove(path);
    QFile::copy(original, path);
    return path;
}

// Start-up: loading the log (range 0 empty, 1 CR LF, 2 LF).
void BM_Load(benchmark::State& state)
{
    const QString path = startUpFile(state.range(0));
    for (auto _ : state) {
        LogList log;
        log.load(path);
        benchmark::DoNotOptimize(log.encoding());
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Loading and the first snapshot, which reads the file through once (and rewrites an LF one).
void BM_LoadAndFirstSnapshot(benchmark::State& state)
{
    const QString original = startUpFile(state.range(0));
    const QStringList console = tenConsoleLines();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = runCopyOf(original);
        state.ResumeTiming();
        LogList log;
        log.load(path);
        log.logSnapshot(console);
        if (log.lastWrite() == LogList::WriteResult::Failed)
            state.SkipWithError("the snapshot failed");
    }
    QFile::remove(original + u".run"_s);
}
BENCHMARK(BM_LoadAndFirstSnapshot)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Prints the per-snapshot time of the large log against the small one.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.benchmark_name().rfind("BM_LogSnapshot/", 0) == 0 && run.iterations > 0)
                snapshotNanoseconds[std::stoll(run.benchmark_name().substr(15))] =
                    run.GetAdjustedRealTime();
        }
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct StartUpRun
{
    double loadMs = 0;          // load() alone, the mean of many
    double firstSnapshotMs = 0; // the first snapshot after it
    double peakResidentMiB = 0; // the process's peak resident size over both
};

StartUpRun startUpRun(const QString& original, const QStringList& console)
{
    StartUpRun run;
    // Loads only read, so they use the original; a fresh copy would still be written back to
    // disk meanwhile.
    constexpr int Loads = 500;
    const auto loadsStart = std::chrono::steady_clock::now();
    for (int i = 0; i < Loads; ++i) {
        LogList log;
        log.load(original);
        benchmark::DoNotOptimize(log.encoding());
    }
    run.loadMs = milliseconds(std::chrono::steady_clock::now() - loadsStart) / Loads;
    const QString path = runCopyOf(original);
    resetPeakResident();
    {
        LogList log;
        log.load(path);
        const auto loaded = std::chrono::steady_clock::now();
        log.logSnapshot(console);
        run.firstSnapshotMs = milliseconds(std::chrono::steady_clock::now() - loaded);
    }
    run.peakResidentMiB = double(statusKiB("VmHWM:")) / 1024.0;
    QFile::remove(path);
    return run;
}

// Start-up with a 1,000,000-line log against an empty one, the two interleaved so that a busy
// machine weighs on both alike, and the resident size over many snapshots.
void printStartUpAndMemoryFigures()
{
    const QStringList console = tenConsoleLines();
    const QString empty = startUpFile(0);
    const QString large = startUpFile(1);
    std::vector<double> loadEmpty, loadLarge, firstEmpty, firstLarge, residentEmpty, residentLarge;
    startUpRun(empty, console); // warm-up: the first run pays for locale and time zone set-up
    for (int round = 0; round < 7; ++round) {
        const StartUpRun e = startUpRun(empty, console);
        const StartUpRun l = startUpRun(large, console);
        loadEmpty.push_back(e.loadMs);
        loadLarge.push_back(l.loadMs);
        firstEmpty.push_back(e.firstSnapshotMs);
        firstLarge.push_back(l.firstSnapshotMs);
        residentEmpty.push_back(e.peakResidentMiB);
        residentLarge.push_back(l.peakResidentMiB);
    }
    std::printf(
        "\nstart-up, 1,000,000-line log (%.1f MB) vs empty log, medians of 7 interleaved runs:\n",
        double(QFileInfo(large).size()) / 1e6);
    std::printf("  load time:            %8.3f ms vs %8.3f ms  (%.2fx, goal <= 1.1x)\n",
                median(loadLarge), median(loadEmpty), median(loadLarge) / median(loadEmpty));
    std::printf("  first snapshot:       %8.3f ms vs %8.3f ms  (reads the file through once)\n",
                median(firstLarge), median(firstEmpty));
    std::printf("  peak resident memory: %8.1f MiB vs %6.1f MiB  (%.2fx, goal <= 1.1x)\n",
                median(residentLarge), median(residentEmpty),
                median(residentLarge) / median(residentEmpty));

    // Many snapshots on the large log, as a long-running program takes them.
    const QString path = runCopyOf(large);
    LogList log;
    log.load(path);
    for (int i = 0; i < 100; ++i)
        log.logSnapshot(console);
    const double before = double(statusKiB("VmRSS:")) / 1024.0;
    constexpr int Snapshots = 20000;
    const qint64 fileBefore = QFileInfo(path).size();
    for (int i = 0; i < Snapshots; ++i)
        log.logSnapshot(console);
    const double after = double(statusKiB("VmRSS:")) / 1024.0;
    std::printf("memory over %d more snapshots (%.1f MB appended): resident %.1f MiB -> %.1f MiB "
                "(%.3fx, goal flat)\n",
                Snapshots, double(QFileInfo(path).size() - fileBefore) / 1e6, before, after,
                after / before);
    QFile::remove(path);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (snapshotNanoseconds.count(1000) && snapshotNanoseconds.count(1000000))
        std::printf("snapshot time ratio, 1,000,000-line log / 1,000-line log: %.2f\n",
                    snapshotNanoseconds[1000000] / snapshotNanoseconds[1000]);
    printStartUpAndMemoryFigures();
    return 0;
}
