// Opening the History window on a year of history at a 600 s interval (20 hosts, 4 units):
// from creating the window to its first paint of the chart after the data arrived (goal:
// under 300 ms), with the part until the data was in the widgets beside it. Runs offscreen
// unless a display is chosen.
#include "history/HistoryStore.h"
#include "historywindow/HistoryWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;
constexpr qint64 IntervalMs = 600'000;
constexpr qint64 YearEnd = 1'704'067'200'000; // 2024-01-01T00:00:00Z
constexpr qint64 YearStart = YearEnd - 365 * DayMs;
constexpr int Hosts = 20;
constexpr int Units = 4;

// One check as the cycle fills it: host lines with comments, a silent host now and then,
// round trips of a few milliseconds, unit temperatures around 22 degrees.
void addCheck(CheckRecord& into, qint64 timeMs, qint64 n)
{
    for (int i = 0; i < Hosts; ++i) {
        const bool answered = (n * 31 + i) % 97 != 0;
        into.hosts.push_back(
            {timeMs + i * 3, u"192.168.10.%1 rack %2 server"_s.arg(10 + i).arg(i % 4), answered,
             answered ? std::optional<qint64>(1000 * (1 + (n + i) % 7) + 37) : std::nullopt,
             answered ? 1 : 3});
    }
    for (int i = 0; i < Units; ++i) {
        UnitReading unit;
        unit.timeMs = timeMs + 100 + i * 40;
        unit.unit = u"192.168.20.%1"_s.arg(i + 1);
        unit.alarmTemperature = n < 365 * 72 ? 27 : 28;
        if ((n + i) % 211 == 0) {
            unit.status = unit.failure = u"Connection Error"_s;
            unit.attempts = 3;
        } else {
            unit.status = u"Cooling"_s;
            unit.temperature = 20.0 + double((n * 13 + i * 7) % 60) / 10.0;
        }
        into.units.push_back(unit);
    }
}

const QString& yearFolder()
{
    static QTemporaryDir dir;
    static bool written = false;
    if (!written) {
        written = true;
        HistoryStore store([] { return YearEnd; });
        store.open(dir.path());
        // A day per transaction, to write the year quickly; the rows are the same.
        CheckRecord day;
        qint64 n = 0;
        for (qint64 t = YearStart; t < YearEnd; t += IntervalMs, ++n) {
            addCheck(day, t, n);
            if (day.units.size() >= size_t(144 * Units)) {
                store.record(day);
                day = {};
            }
        }
        store.record(day);
    }
    static const QString path = dir.path();
    return path;
}

void BM_OpenWindowOnAYear(benchmark::State& state)
{
    const QString& folder = yearFolder();
    const auto range = HistoryRange(state.range(0));
    double loadedMsSum = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        qint64 loadedMs = -1;
        bool drawn = false;
        {
            HistoryWindow form(folder, nullptr, [] { return YearEnd - 1; });
            QEventLoop loop;
            QObject::connect(&form, &HistoryWindow::loaded, &loop,
                             [&] { loadedMs = timer.elapsed(); });
            QObject::connect(&form, &HistoryWindow::chartDrawn, &loop, [&] {
                drawn = true;
                loop.quit();
            });
            QTimer::singleShot(30'000, &loop, &QEventLoop::quit);
            if (range != HistoryRange::Day)
                form.setRange(range);
            form.show();
            loop.exec();
            state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        }
        if (!drawn) {
            state.SkipWithError("the chart was not drawn within 30 s");
            return;
        }
        loadedMsSum += double(loadedMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["data_in_widgets_ms"] =
        benchmark::Counter(loadedMsSum, benchmark::Counter::kAvgIterations);
    state.SetLabel(HistoryView::label(range).toStdString());
}
BENCHMARK(BM_OpenWindowOnAYear)
    ->Arg(int(HistoryRange::Year))
    ->Arg(int(HistoryRange::Month))
    ->Arg(int(HistoryRange::Day))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    yearFolder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
