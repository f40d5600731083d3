// Log snapshot cost against the size of the log, and the cost of loading a large log.
#include "console/LogList.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>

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

// Loads a 1,000,000-line log (range 1: CR LF line ends, 0: LF, which must be mended).
void BM_LoadMillionLines(benchmark::State& state)
{
    const QString path = logFileOf(1000000, state.range(0) != 0);
    const double fileBytes = double(QFileInfo(path).size());
    double peakGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool peakReset = resetPeakResident();
        const long residentBefore = statusKiB("VmRSS:");
        state.ResumeTiming();
        LogList log;
        log.load(path);
        benchmark::DoNotOptimize(log.lineCount());
        state.PauseTiming();
        if (peakReset)
            peakGrowth =
                std::max(peakGrowth, double(statusKiB("VmHWM:") - residentBefore) * 1024.0);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = fileBytes / 1e6;
    // The peak resident memory the load took, as a multiple of the file size.
    state.counters["peak_x_file"] = peakGrowth / fileBytes;
}
BENCHMARK(BM_LoadMillionLines)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    return 0;
}
