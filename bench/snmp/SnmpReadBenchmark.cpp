// Reading 20 SNMP sensors, as one check does, against snmpget from the same package doing the
// same reads: wall time and CPU time per sensor. The CPU time is this process's (all threads)
// plus that of the children it waited for, so snmpget's own CPU counts as ours does; the agent
// (snmpd, started once by the benchmark) runs to the end and counts in neither.
// By default each case runs 7 times, the cases interleaved in random order, and only the
// aggregates (mean, median, standard deviation, coefficient of variation) are printed.
#include "SnmpAgent.h"

#include "snmp/SnmpSession.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int Sensors = 20;

// The agent, started at the first use and ended by main() before the program ends (it would
// outlive the benchmark otherwise).
std::unique_ptr<SnmpAgent>& runningAgent()
{
    static std::unique_ptr<SnmpAgent> running = [] {
        auto started = std::make_unique<SnmpAgent>();
        started->setTemperature("integer", "235");
        return started->start() ? std::move(started) : nullptr;
    }();
    return running;
}

SnmpAgent* agent()
{
    return runningAgent().get();
}

SnmpCredentials user()
{
    return {QString::fromLatin1(SnmpAgent::User), u"SHA"_s,
            QString::fromLatin1(SnmpAgent::AuthPassword), u"AES"_s,
            QString::fromLatin1(SnmpAgent::PrivacyPassword)};
}

double cpuSeconds()
{
    double seconds = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage = {};
        ::getrusage(who, &usage);
        for (const timeval& t : {usage.ru_utime, usage.ru_stime})
            seconds += double(t.tv_sec) + double(t.tv_usec) / 1e6;
    }
    return seconds;
}

// Runs the state's iterations of "readAll" (the 20 readings) and reports the wall and CPU time
// per sensor in milliseconds.
template <typename ReadAll> void measure(benchmark::State& state, ReadAll readAll)
{
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state)
        readAll();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = cpuSeconds() - cpuBefore;
    const double readings = double(state.iterations()) * Sensors;
    state.counters["wall_ms_per_sensor"] = wall * 1e3 / readings;
    state.counters["cpu_ms_per_sensor"] = cpu * 1e3 / readings;
    state.SetItemsProcessed(state.iterations() * Sensors);
}

void readSensors(benchmark::State& state, SnmpVersion version)
{
    if (!agent()) {
        state.SkipWithError("snmpd could not be started");
        return;
    }
    SnmpSensorLine sensor;
    sensor.host = u"127.0.0.1"_s;
    sensor.port = agent()->port();
    sensor.community = QString::fromLatin1(SnmpAgent::Community);
    sensor.temperatureOid = QString::fromLatin1(SnmpAgent::TemperatureOid);
    sensor.version = version;
    const SnmpCredentials credentials = user();
    measure(state, [&] {
        for (int i = 0; i < Sensors; ++i)
            if (!std::holds_alternative<QList<SnmpValue>>(
                    snmpGet(sensor, credentials, {sensor.temperatureOid}, 2000ms)))
                state.SkipWithError("a reading failed");
    });
}

void snmpgetSensors(benchmark::State& state, SnmpVersion version)
{
    if (!agent()) {
        state.SkipWithError("snmpd could not be started");
        return;
    }
    const QString peer = u"udp:127.0.0.1:%1"_s.arg(agent()->port());
    const QString oid = QString::fromLatin1(SnmpAgent::TemperatureOid);
    const QStringList arguments =
        version == SnmpVersion::V3
            ? QStringList{u"-v3"_s,
                          u"-l"_s,
                          u"authPriv"_s,
                          u"-u"_s,
                          QString::fromLatin1(SnmpAgent::User),
                          u"-a"_s,
                          u"SHA"_s,
                          u"-A"_s,
                          QString::fromLatin1(SnmpAgent::AuthPassword),
                          u"-x"_s,
                          u"AES"_s,
                          u"-X"_s,
                          QString::fromLatin1(SnmpAgent::PrivacyPassword),
                          u"-r0"_s,
                          u"-t2"_s,
                          peer,
                          oid}
            : QStringList{u"-v2c"_s, u"-c"_s,  QString::fromLatin1(SnmpAgent::Community),
                          u"-r0"_s,  u"-t2"_s, peer,
                          oid};
    measure(state, [&] {
        for (int i = 0; i < Sensors; ++i) {
            QProcess snmpget;
            snmpget.setStandardOutputFile(QProcess::nullDevice());
            snmpget.start(u"snmpget"_s, arguments);
            if (!snmpget.waitForFinished(10000) || snmpget.exitStatus() != QProcess::NormalExit ||
                snmpget.exitCode() != 0)
                state.SkipWithError("snmpget failed");
        }
    });
}

BENCHMARK_CAPTURE(readSensors, v2c, SnmpVersion::V2c)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readSensors, v3, SnmpVersion::V3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(snmpgetSensors, v2c, SnmpVersion::V2c)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(snmpgetSensors, v3, SnmpVersion::V3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The defaults go first, so that the same flags given on the command line win.
    std::vector<std::string> flags = {argv[0], "--benchmark_repetitions=7",
                                      "--benchmark_enable_random_interleaving=true",
                                      "--benchmark_report_aggregates_only=true"};
    for (int i = 1; i < argc; ++i)
        flags.emplace_back(argv[i]);
    std::vector<char*> arguments;
    for (std::string& flag : flags)
        arguments.push_back(flag.data());
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    benchmark::RunSpecifiedBenchmarks();
    runningAgent().reset();
    return 0;
}
