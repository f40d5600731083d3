// What a check costs beyond its peers: a ping check of 100 answering loopback hosts and an
// air-conditioner check of 20 loopback units, each as time per host or unit beyond the
// peer's own response time, and the longest time the user-interface thread is busy during a
// check (the largest lateness of a 1 ms timer while a cycle runs).
#include "alarm/AlarmOutputs.h"
#include "alarm/MobileId.h"
#include "console/EventConsole.h"
#include "console/LogList.h"
#include "monitor/CheckCycle.h"
#include "net/WebRequests.h"
#include "platform/Icmp.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsStore.h"
#include "support/FakeUnit.h"
#include "support/NetnsLab.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class NoOutputs : public AlarmOutputs
{
public:
    void restoreMainWindow() override {}
    void playSound(const QString&) override {}
};

// The monitor's core without a window, with nothing that could leave loopback.
class Core
{
public:
    Core()
    {
        m_store.open(m_dir.filePath(u"settings.ini"_s));
        m_settings = std::make_unique<MonitorSettings>(m_store);
        m_settings->setLines(SettingId::AcDevices, {});
        m_settings->setLines(SettingId::PingDevices, {});
        m_settings->setText(SettingId::AlarmScript, QString());
        m_settings->setText(SettingId::Timeout, u"1"_s);
        m_settings->setText(SettingId::Wait, u"0"_s);
        m_settings->setText(SettingId::Retry, u"1"_s);
        m_settings->setFlag(SettingId::Dial, false);
        m_log.load(m_dir.filePath(u"log.txt"_s));
        m_mobileId = std::make_unique<MobileId>(*m_settings, u"127.0.0.1:9"_s);
        m_cycle =
            std::make_unique<CheckCycle>(*m_settings, m_console, m_log, m_outputs, *m_mobileId,
                                         m_dir.path() + u"/"_s, m_dir.filePath(u"tocsinel"_s));
    }

    MonitorSettings& settings() { return *m_settings; }
    EventConsole& console() { return m_console; }
    CheckCycle& cycle() { return *m_cycle; }

    // Runs one cycle from Manual Check to the re-arm; false when it took over a minute.
    bool runCycle()
    {
        QEventLoop loop;
        QObject::connect(m_cycle.get(), &CheckCycle::manualCheckEnabledChanged, &loop,
                         [&loop](bool enabled) {
                             if (enabled)
                                 loop.quit();
                         });
        QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
        m_cycle->startManualCheck();
        const bool done = loop.exec() == 0;
        return m_cycle->waitForWorkers(5000) && done;
    }

private:
    QTemporaryDir m_dir;
    SettingsStore m_store;
    std::unique_ptr<MonitorSettings> m_settings;
    EventConsole m_console;
    LogList m_log;
    NoOutputs m_outputs;
    std::unique_ptr<MobileId> m_mobileId;
    std::unique_ptr<CheckCycle> m_cycle;
};

// Processor time used by the calling thread.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QStringList loopbackHosts(int count)
{
    QStringList hosts;
    for (int i = 1; i <= count; ++i)
        hosts << u"127.0.0.%1"_s.arg(i);
    return hosts;
}

// The peers' own share: one echo round trip per host, measured straight through the ICMP layer
// over one socket for all hosts, as the check sends them.
double echoSecondsPerHost(const QStringList& hosts)
{
    EchoSession session;
    QElapsedTimer clock;
    clock.start();
    for (const QString& host : hosts)
        if (session.echo(host, 1000).status != EchoReply::Status::Echo)
            return -1;
    return double(clock.nsecsElapsed()) / 1e9 / double(hosts.size());
}

// The peers' own share: the two page downloads per unit, straight through the web request layer
// on a thread of their own, as the checker makes them.
double downloadSecondsPerUnit(const std::vector<std::unique_ptr<FakeUnit>>& units,
                              const QString& file)
{
    double seconds = 0;
    std::thread([&] {
        QElapsedTimer clock;
        clock.start();
        for (const auto& unit : units) {
            for (int i = 0; i < 2; ++i) {
                downloadToFile(u"http://"_s + unit->address() + u"/"_s, file, u"1"_s);
                QFile::remove(file); // as the checker does after every attempt
            }
        }
        seconds = double(clock.nsecsElapsed()) / 1e9 / double(units.size());
    }).join();
    return seconds;
}

// Runs one cycle per iteration over "count" peers (which write "expectedLines" console lines)
// and reports the time per peer, the peers'
// own share (from "peerSeconds", per peer) and what the program adds beyond it. The machine is
// shared: the least of several runs is the best estimate of each share.
template <typename PeerSeconds>
void measureCycles(benchmark::State& state, Core& core, int count, int expectedLines,
                   PeerSeconds peerSeconds, std::pair<const char*, const char*> names,
                   const char* incomplete)
{
    double bestCycle = 1e9;
    double bestPeer = 1e9;
    for (auto _ : state) {
        bestPeer = std::min(bestPeer, peerSeconds());
        QElapsedTimer clock;
        clock.start();
        if (!core.runCycle()) {
            state.SkipWithError("the cycle did not end");
            return;
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        bestCycle = std::min(bestCycle, seconds);
        if (core.console().lineCount() != expectedLines)
            state.SkipWithError(incomplete);
    }
    state.counters[names.first] = benchmark::Counter(bestCycle / count * 1e6);
    state.counters[names.second] = benchmark::Counter(bestPeer * 1e6);
    state.counters["beyond_peer_us"] = benchmark::Counter((bestCycle / count - bestPeer) * 1e6);
}

void BM_PingCheck100Hosts(benchmark::State& state)
{
    const QStringList hosts = loopbackHosts(100);
    if (echoSecondsPerHost(hosts) < 0) {
        state.SkipWithError("127.0.0.x does not answer echo requests here (needs root)");
        return;
    }
    Core core;
    core.settings().setLines(SettingId::PingDevices, hosts);
    measureCycles(
        state, core, 100, 100, [&] { return echoSecondsPerHost(hosts); },
        {"per_host_us", "echo_per_host_us"}, "not every host answered");
}
BENCHMARK(BM_PingCheck100Hosts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AirConditionerCheck20Units(benchmark::State& state)
{
    std::vector<std::unique_ptr<FakeUnit>> units;
    QStringList addresses;
    for (int i = 0; i < 20; ++i) {
        units.push_back(std::make_unique<FakeUnit>(FakeUnit::reading("Unit On", "23.5")));
        addresses << units.back()->address();
    }
    QTemporaryDir scratch;
    Core core;
    core.settings().setLines(SettingId::AcDevices, addresses);
    measureCycles(
        state, core, 20, 40,
        [&] { return downloadSecondsPerUnit(units, scratch.filePath(u"page"_s)); },
        {"per_unit_us", "two_gets_per_unit_us"}, "not every unit was read");
}
BENCHMARK(BM_AirConditionerCheck20Units)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A ping check of silent hosts (time-out 1 s, one attempt, no retry wait) one host after the
// other and, with Parallel Ping, all at once; the two run interleaved. One after the other the
// check costs a time-out per host, all at once about one time-out in all. The silent hosts live
// in network namespaces that the benchmark makes (needs root).
void BM_PingCheckSilentHosts(benchmark::State& state)
{
    if (::geteuid() != 0) {
        state.SkipWithError("silent hosts need network namespaces (root)");
        return;
    }
    NetnsLab lab(u"bench"_s);
    if (!lab.failure().isEmpty()) {
        state.SkipWithError((u"no network namespaces: "_s + lab.failure()).toStdString().c_str());
        return;
    }
    NetnsLab::Inside inside(lab);
    const int count = int(state.range(0));
    QStringList hosts;
    for (int i = 0; i < count; ++i)
        hosts << (i % 2 ? NetnsLab::silentAliasAddress() : NetnsLab::silentAddress()) +
                     u" silent %1"_s.arg(i);
    Core core;
    core.settings().setLines(SettingId::PingDevices, hosts);
    std::vector<double> sequential;
    std::vector<double> parallel;
    for (auto _ : state) {
        for (const bool all : {false, true}) {
            core.cycle().setParallelPing(all);
            QElapsedTimer clock;
            clock.start();
            if (!core.runCycle() || core.console().lineCount() < count) {
                state.SkipWithError("the cycle did not end with a line per host");
                return;
            }
            (all ? parallel : sequential).push_back(double(clock.nsecsElapsed()) / 1e9);
        }
        state.SetIterationTime(sequential.back() + parallel.back());
    }
    std::sort(sequential.begin(), sequential.end());
    std::sort(parallel.begin(), parallel.end());
    const double sequentialS = sequential[sequential.size() / 2];
    const double parallelS = parallel[parallel.size() / 2];
    state.counters["sequential_s"] = sequentialS;
    state.counters["parallel_s"] = parallelS;
    // One round: retry (1) x (time-out 1 s + wait 0 s).
    state.counters["parallel_per_round"] = parallelS / 1.0;
    state.counters["speed_up"] = sequentialS / parallelS;
}
BENCHMARK(BM_PingCheckSilentHosts)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// A 1 ms timer on the user-interface thread during a whole cycle of 20 units and 100 hosts:
// its largest lateness is the longest time that thread was busy.
void BM_UiThreadBusyDuringCheck(benchmark::State& state)
{
    std::vector<std::unique_ptr<FakeUnit>> units;
    QStringList addresses;
    for (int i = 0; i < 20; ++i) {
        units.push_back(std::make_unique<FakeUnit>(FakeUnit::reading("Unit On", "23.5")));
        addresses << units.back()->address();
    }
    Core core;
    core.settings().setLines(SettingId::AcDevices, addresses);
    const QStringList hosts = loopbackHosts(100);
    if (echoSecondsPerHost(hosts) >= 0)
        core.settings().setLines(SettingId::PingDevices, hosts);
    std::vector<double> lateMs; // per run: the largest lateness of the tick
    std::vector<double> cpuMs;  // per run: the most processor time used between two ticks
    for (auto _ : state) {
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QElapsedTimer since;
        qint64 longestNs = 0;
        qint64 cpuMark = threadCpuNs();
        qint64 mostCpuNs = 0;
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            const qint64 cpu = threadCpuNs();
            longestNs = std::max(longestNs, since.nsecsElapsed());
            mostCpuNs = std::max(mostCpuNs, cpu - cpuMark);
            since.restart();
            cpuMark = cpu;
        });
        since.start();
        tick.start();
        if (!core.runCycle()) {
            state.SkipWithError("the cycle did not end");
            return;
        }
        tick.stop();
        lateMs.push_back(double(longestNs) / 1e6 - 1.0);
        cpuMs.push_back(double(mostCpuNs) / 1e6);
    }
    // Lateness also counts time in which another process had the processor; the processor
    // time of this thread between two ticks does not.
    std::sort(lateMs.begin(), lateMs.end());
    std::sort(cpuMs.begin(), cpuMs.end());
    state.counters["ui_late_max_ms"] = benchmark::Counter(lateMs.back());
    state.counters["ui_late_median_ms"] = benchmark::Counter(lateMs[lateMs.size() / 2]);
    state.counters["ui_cpu_max_ms"] = benchmark::Counter(cpuMs.back());
}
BENCHMARK(BM_UiThreadBusyDuringCheck)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Nothing may go through a proxy: every peer is on loopback.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
