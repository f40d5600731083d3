// A sweep of a /24 where only seven addresses answer (the sweeping machine's own and six test
// hosts): the other 247 echo requests wait out their 100 ms receive time-out, so the sweep
// takes no less than 24.7 s. Reports the sweep's wall time and its overhead beyond that floor.
#include "discovery/Discovery.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingsStore.h"
#include "support/SubnetLab.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

void BM_SilentSubnetSweep(benchmark::State& state)
{
    SubnetLab lab(SubnetLab::Rest::Silent);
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
        settings.setLines(SettingId::PingDevices, {});
        Discovery discovery(settings, folder.path() + u'/', [] { return SubnetLab::senderAddress(); });
        QEventLoop loop;
        QObject::connect(&discovery, &Discovery::buttonsEnabledChanged, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        discovery.sweepIntoHostList();
        loop.exec();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        // The answering addresses cost no time-out.
        const int silent = 254 - settings.lines(SettingId::PingDevices).size();
        const double floor = silent * 0.1;
        state.counters["silent_addresses"] = silent;
        state.counters["floor_s"] = floor;
        state.counters["overhead_pct"] = (seconds - floor) / floor * 100.0;
    }
}
BENCHMARK(BM_SilentSubnetSweep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
