// The real window against the windowless core on the same checks, run interleaved so a busy
// machine slows both alike: a ping check of 200 loopback hosts (window time / core time), and an
// air-conditioner check of 20 loopback units (window time per unit beyond the unit's own
// answer, measured as the two page downloads per unit straight through the web layer; the
// core's figure beside it).
// Needs a display (xvfb-run) and, for the ping check, root for ICMP on loopback.
#include "alarm/AlarmOutputs.h"
#include "app/MainWindow.h"
#include "console/EventConsole.h"
#include "monitor/CheckCycle.h"
#include "monitor/Monitor.h"
#include "net/WebRequests.h"
#include "platform/Icmp.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingKeys.h"
#include "support/FakeUnit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

class NoOutputs : public AlarmOutputs
{
public:
    void restoreMainWindow() override {}
    void playSound(const QString&) override {}
};

// A program folder whose settings file keeps everything on loopback: the maker's service on a
// closed port, no alarm script, no dialling, no hosts until the benchmark sets them.
QString makeProgramFolder(const QTemporaryDir& root, const QString& name)
{
    const QString folder = root.filePath(name);
    // logs/ as the program makes it: a log that cannot be written would add a line of its own.
    QDir().mkpath(folder + u"/logs"_s);
    QFile file(folder + u"/settings.ini"_s);
    if (file.open(QIODevice::WriteOnly))
        file.write("\xEF\xBB\xBF[Settings]\r\nService Host=127.0.0.1:9\r\nAlarm Script=\r\n"
                   "Ping Devices=\r\nAC Devices=\r\nDial=0\r\nMobile=0\r\n"
                   "Timeout=1\r\nWait=0\r\nRetry=1\r\n");
    return folder;
}

// Runs one cycle from Manual Check to the re-arm; the seconds it took, or -1.
double runCycle(CheckCycle& cycle)
{
    QEventLoop loop;
    QObject::connect(&cycle, &CheckCycle::manualCheckEnabledChanged, &loop, [&loop](bool on) {
        if (on)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
    QElapsedTimer clock;
    clock.start();
    cycle.startManualCheck();
    const bool done = loop.exec() == 0;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    return done && cycle.waitForWorkers(5000) ? seconds : -1;
}

// The real window and the core, side by side, each in a program folder of its own.
class Pair
{
public:
    Pair()
    {
        const QString core = makeProgramFolder(m_root, u"core"_s);
        m_monitor = std::make_unique<Monitor>(
            Monitor::Paths{core + u"/tocsinel"_s, core + u"/"_s, core + u"/logs/"_s}, m_outputs);
        const QString window = makeProgramFolder(m_root, u"window"_s);
        m_form = std::make_unique<MainWindow>(window + u"/tocsinel"_s, QStringList{});
        m_form->show();
        (void)QTest::qWaitForWindowExposed(m_form.get());
    }

    void setLines(SettingId id, const QStringList& lines)
    {
        m_monitor->settings().setLines(id, lines);
        m_form->settings().setLines(id, lines);
    }

    CheckCycle& coreCycle() { return m_monitor->cycle(); }
    CheckCycle& windowCycle() { return m_form->cycle(); }
    int coreLines() const { return int(m_monitor->console().lineCount()); }
    int windowLines() const { return int(m_form->monitor().console().lineCount()); }

private:
    QTemporaryDir m_root;
    NoOutputs m_outputs;
    std::unique_ptr<Monitor> m_monitor;
    std::unique_ptr<MainWindow> m_form;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_PingCheck200HostsWindowVsCore(benchmark::State& state)
{
    QStringList hosts;
    for (int i = 1; i <= 200; ++i)
        hosts << u"127.0.0.%1"_s.arg(i % 254 + 1);
    if (EchoSession().echo(hosts.first(), 1000).status != EchoReply::Status::Echo) {
        state.SkipWithError("127.0.0.x does not answer echo requests here (needs root)");
        return;
    }
    Pair pair;
    pair.setLines(SettingId::PingDevices, hosts);
    std::vector<double> window;
    std::vector<double> core;
    for (auto _ : state) {
        const double w = runCycle(pair.windowCycle());
        const double c = runCycle(pair.coreCycle());
        if (w < 0 || c < 0 || pair.windowLines() != 200 || pair.coreLines() != 200) {
            state.SkipWithError("a cycle did not end with a line per host");
            return;
        }
        window.push_back(w);
        core.push_back(c);
        state.SetIterationTime(w + c);
    }
    state.counters["window_ms"] = median(window) * 1e3;
    state.counters["core_ms"] = median(core) * 1e3;
    state.counters["window_vs_core"] = median(window) / median(core);
}
BENCHMARK(BM_PingCheck200HostsWindowVsCore)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

void BM_AirConditionerCheck20UnitsWindow(benchmark::State& state)
{
    std::vector<std::unique_ptr<FakeUnit>> units;
    QStringList addresses;
    for (int i = 0; i < 20; ++i) {
        units.push_back(std::make_unique<FakeUnit>(FakeUnit::reading("Unit On", "23.5")));
        addresses << units.back()->address();
    }
    QTemporaryDir scratch;
    const QString page = scratch.filePath(u"page"_s);
    Pair pair;
    pair.setLines(SettingId::AcDevices, addresses);
    std::vector<double> window;
    std::vector<double> core;
    std::vector<double> peer;
    for (auto _ : state) {
        // The peers' own share: the checker's two downloads per unit on a thread of their own.
        double peerSeconds = 0;
        std::thread([&] {
            QElapsedTimer clock;
            clock.start();
            for (const auto& unit : units) {
                for (int i = 0; i < 2; ++i) {
                    downloadToFile(u"http://"_s + unit->address() + u"/"_s, page, u"1"_s);
                    QFile::remove(page);
                }
            }
            peerSeconds = double(clock.nsecsElapsed()) / 1e9;
        }).join();
        const double w = runCycle(pair.windowCycle());
        const double c = runCycle(pair.coreCycle());
        if (w < 0 || c < 0 || pair.windowLines() != 40 || pair.coreLines() != 40) {
            state.SkipWithError("a cycle did not read every unit");
            return;
        }
        window.push_back(w / 20);
        core.push_back(c / 20);
        peer.push_back(peerSeconds / 20);
        state.SetIterationTime(w);
    }
    // The least of several runs is the best estimate of each share on a shared machine.
    const double w = *std::min_element(window.begin(), window.end());
    const double p = *std::min_element(peer.begin(), peer.end());
    state.counters["window_per_unit_ms"] = w * 1e3;
    state.counters["two_gets_per_unit_ms"] = p * 1e3;
    state.counters["beyond_peer_ms"] = (w - p) * 1e3;
    const double c = *std::min_element(core.begin(), core.end());
    state.counters["core_beyond_peer_ms"] = (c - p) * 1e3;
}
BENCHMARK(BM_AirConditionerCheck20UnitsWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

} // namespace

int main(int argc, char** argv)
{
    // Nothing may go through a proxy: every peer is on loopback.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    // The window's per-user folders are temporary ones.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(u"config"_s).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(u"data"_s).toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
