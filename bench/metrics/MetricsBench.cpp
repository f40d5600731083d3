// The metrics endpoint: the text format alone, publish(), and a whole scrape of /metrics over
// a kept loopback connection, for a small room (20 hosts, 4 units) and a large list (1000
// hosts, 4 units), with the snapshot unchanged between scrapes (the usual case: checks run every
// few minutes, scrapes every few seconds) and with a new one before each scrape.
#include "metrics/MetricsFormat.h"
#include "metrics/MetricsServer.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

namespace {

MetricsSnapshot roomSnapshot(int hosts)
{
    MetricsSnapshot s;
    s.version = QStringLiteral("5.0");
    for (int i = 0; i < 4; ++i)
        s.units.push_back({QStringLiteral("http://192.168.10.%1/").arg(20 + i), 21.5 + i, true,
                           i == 3, QStringLiteral("Cooling")});
    for (int i = 0; i < hosts; ++i) {
        s.hosts.push_back({QStringLiteral("192.168.%1.%2").arg(i / 250).arg(i % 250 + 1),
                           i % 7 != 0,
                           i % 7 != 0 ? std::optional<double>(0.0004 + i * 1e-6) : std::nullopt,
                           QStringLiteral("rack %1").arg(i % 4), i % 5 == 0, i % 7 != 0 ? 1 : 3});
    }
    s.alarmTemperatureCelsius = 26;
    s.pingAlarms = 12;
    s.airConditionerAlarms = 1;
    s.lastCheckEndUnixSeconds = 1700000000.25;
    s.lastCheckDurationSeconds = 3.5;
    return s;
}

void BM_Format(benchmark::State& state)
{
    const MetricsSnapshot snapshot = roomSnapshot(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray text = formatMetrics(snapshot);
        bytes = static_cast<std::size_t>(text.size());
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Format)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Publish(benchmark::State& state)
{
    MetricsServer server(MetricsAddress::loopback(0));
    const MetricsSnapshot snapshot = roomSnapshot(static_cast<int>(state.range(0)));
    for (auto _ : state)
        server.publish(snapshot);
}
BENCHMARK(BM_Publish)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

// range(0): hosts; range(1): 1 to publish a new snapshot before each scrape.
void BM_Scrape(benchmark::State& state)
{
    MetricsServer server(MetricsAddress::loopback(0));
    const MetricsSnapshot snapshot = roomSnapshot(static_cast<int>(state.range(0)));
    server.publish(snapshot);
    httplib::Client client("127.0.0.1", server.address().port);
    client.set_keep_alive(true);
    for (auto _ : state) {
        if (state.range(1) != 0) {
            state.PauseTiming();
            server.publish(snapshot);
            state.ResumeTiming();
        }
        const auto answer = client.Get("/metrics");
        if (!answer || answer->status != 200) {
            state.SkipWithError("scrape failed");
            break;
        }
        benchmark::DoNotOptimize(answer->body.data());
    }
}
BENCHMARK(BM_Scrape)
    ->ArgNames({"hosts", "new"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
