// The "Discover Local Devices" sweep against the tools that do the same job, on the same /24 of
// test hosts in network namespaces of this benchmark (needs root, fping and nmap):
// - a quiet /24 (only the sweeping machine's own address and six test hosts answer; the other
//   247 addresses are dropped without a word) against `fping -g -r0 -t100 -i1`;
// - an answering /24 (every address but one answers) against `nmap -sn -PE --send-ip`.
// The program and its peer run in turn, RUNS times each, and the medians give the ratio. The
// sweep is timed from the click to the buttons coming back (its list stored).
#include "discovery/Discovery.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsStore.h"
#include "support/SubnetLab.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int Runs = 7;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds one sweep into the ping list takes.
double sweepSeconds(MonitorSettings& settings, const QString& folder)
{
    settings.setLines(SettingId::PingDevices, {});
    Discovery discovery(settings, folder, [] { return SubnetLab::senderAddress(); });
    QEventLoop loop;
    QObject::connect(&discovery, &Discovery::buttonsEnabledChanged, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    discovery.sweepIntoHostList();
    loop.exec();
    return double(clock.nsecsElapsed()) / 1e9;
}

// Seconds the peer takes; negative when it could not run. It starts from this thread, so it
// runs in the sender's namespace.
double peerSeconds(const QString& program, const QStringList& arguments)
{
    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    peer.start(program, arguments);
    if (!peer.waitForFinished(120000) || peer.exitStatus() != QProcess::NormalExit)
        return -1;
    return double(clock.nsecsElapsed()) / 1e9;
}

void compareWithPeer(benchmark::State& state, SubnetLab::Rest rest, const QString& peerName,
                     const QStringList& peerArguments)
{
    const QString peer = QStandardPaths::findExecutable(peerName);
    if (peer.isEmpty()) {
        state.SkipWithError((peerName + u" is not installed"_s).toStdString().c_str());
        return;
    }
    SubnetLab lab(rest);
    if (!lab.failure().isEmpty()) {
        state.SkipWithError(lab.failure().toStdString().c_str());
        return;
    }
    const NetnsLab::Inside inside(lab.lab(), SubnetLab::sender());
    QTemporaryDir folder;
    SettingsStore store;
    store.open(folder.filePath(u"settings.ini"_s));
    MonitorSettings settings(store);
    for (auto _ : state) {
        std::vector<double> ours;
        std::vector<double> theirs;
        int found = 0;
        for (int run = 0; run < Runs; ++run) {
            ours.push_back(sweepSeconds(settings, folder.path() + u'/'));
            found = int(settings.lines(SettingId::PingDevices).size());
            const double peerTime = peerSeconds(peer, peerArguments);
            if (peerTime < 0) {
                state.SkipWithError((peerName + u" failed"_s).toStdString().c_str());
                return;
            }
            theirs.push_back(peerTime);
        }
        const double sweep = median(ours);
        const double other = median(theirs);
        state.SetIterationTime(sweep);
        state.counters["sweep_ms"] = sweep * 1000;
        state.counters["sweep_spread_ms"] = (*std::max_element(ours.begin(), ours.end()) -
                                             *std::min_element(ours.begin(), ours.end())) *
                                            1000;
        state.counters["peer_ms"] = other * 1000;
        state.counters["peer_spread_ms"] = (*std::max_element(theirs.begin(), theirs.end()) -
                                            *std::min_element(theirs.begin(), theirs.end())) *
                                           1000;
        state.counters["ratio"] = sweep / other;
        state.counters["found"] = found;
    }
}

void BM_QuietSubnetSweepVsFping(benchmark::State& state)
{
    compareWithPeer(state, SubnetLab::Rest::Silent, u"fping"_s,
                    {u"-q"_s, u"-g"_s, u"198.18.5.0/24"_s, u"-r0"_s, u"-t100"_s, u"-i1"_s});
}
BENCHMARK(BM_QuietSubnetSweepVsFping)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_AnsweringSubnetSweepVsNmap(benchmark::State& state)
{
    compareWithPeer(state, SubnetLab::Rest::RouterAnswers, u"nmap"_s,
                    {u"-n"_s, u"-sn"_s, u"-PE"_s, u"--send-ip"_s, u"198.18.5.1-254"_s});
}
BENCHMARK(BM_AnsweringSubnetSweepVsNmap)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
