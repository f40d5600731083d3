// Reading 20 SNMP sensors, as one check does, against snmpget from the same package doing the
// same reads: wall time and this process's CPU time per sensor (snmpget's own CPU is in its
// children's time, counted through the wall time it costs the check).
#include "SnmpAgent.h"

#include "snmp/SnmpSession.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int Sensors = 20;

SnmpAgent* agent()
{
    static SnmpAgent* running = [] {
        auto* a = new SnmpAgent;
        a->setTemperature("integer", "235");
        return a->start() ? a : nullptr;
    }();
    return running;
}

SnmpCredentials user()
{
    return {QString::fromLatin1(SnmpAgent::User), u"SHA"_s,
            QString::fromLatin1(SnmpAgent::AuthPassword), u"AES"_s,
            QString::fromLatin1(SnmpAgent::PrivacyPassword)};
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
    for (auto _ : state)
        for (int i = 0; i < Sensors; ++i)
            if (!std::holds_alternative<QList<SnmpValue>>(
                    snmpGet(sensor, user(), {sensor.temperatureOid}, 2000ms)))
                state.SkipWithError("a reading failed");
    state.SetItemsProcessed(state.iterations() * Sensors);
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
    for (auto _ : state)
        for (int i = 0; i < Sensors; ++i)
            if (QProcess::execute(u"snmpget"_s, arguments) != 0)
                state.SkipWithError("snmpget failed");
    state.SetItemsProcessed(state.iterations() * Sensors);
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
