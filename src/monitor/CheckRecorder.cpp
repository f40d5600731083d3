#include "monitor/CheckRecorder.h"

#include "alarm/AlarmDispatch.h"
#include "base/TextValues.h"
#include "console/ConsoleStamp.h"
#include "console/EventConsole.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "metrics/MetricsError.h"
#include "metrics/MetricsServer.h"
#include "monitor/CheckCycle.h"
#include "monitor/HostLine.h"
#include "monitor/UnitPage.h"
#include "settings/MonitorSettings.h"
#include "settings/SettingKeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <future>

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

HostMetrics hostMetrics(const QString& line, bool answered, std::optional<qint64> roundTripUs,
                        int attempts)
{
    // The check gives lines without control characters; a history written by an older
    // version may still hold them, and the endpoint serves those at start.
    const HostLine parsed = HostLine::parse(replaceControlCharacters(line));
    HostMetrics host;
    host.host = parsed.label;
    host.comment = parsed.comment;
    host.watchOnly = parsed.watchOnly;
    host.answered = answered;
    if (roundTripUs)
        host.roundTripSeconds = double(*roundTripUs) / 1e6;
    host.attempts = attempts;
    return host;
}

UnitMetrics unitMetrics(const UnitReading& reading)
{
    const std::optional<double>& celsius = reading.temperature;
    return {replaceControlCharacters(reading.unit), celsius, celsius.has_value(),
            celsius && *celsius > reading.alarmTemperature.value_or(0.0),
            replaceControlCharacters(reading.status)};
}

} // namespace

/// What start() reads on the writer's thread: the console lines of opening the history and of
/// reading it, and the last check when it could be read.
struct LastCheckLoad
{
    QStringList lines;
    std::optional<LastRecordedCheck> check;
};

CheckRecorder::CheckRecorder(CheckCycle& cycle, MonitorSettings& settings, EventConsole& console,
                             QString dataFolder, QString version, QObject* parent)
    : QObject(parent), m_settings(settings), m_console(console),
      m_dataFolder(std::move(dataFolder)), m_history(std::make_unique<HistoryWriter>(this))
{
    m_snapshot.version = std::move(version);
    connect(&cycle, &CheckCycle::cycleStarted, this, [this] {
        m_pending = {};
        m_cycleStartMs = nowMs();
        m_unitsSeen = m_hostsSeen = false;
        m_checksEnded = 0;
    });
    connect(&cycle, &CheckCycle::unitStatusRead, this, &CheckRecorder::unitStatusRead);
    connect(&cycle, &CheckCycle::unitTemperatureRead, this, &CheckRecorder::unitTemperatureRead);
    connect(&cycle, &CheckCycle::hostPinged, this, &CheckRecorder::hostPinged);
    connect(&cycle, &CheckCycle::alarmRaised, this, [this](AlarmKind kind) {
        alarmRaised(kind == AlarmKind::Ping ? AlarmEventKind::Ping
                                            : AlarmEventKind::AirConditioner);
    });
    connect(&cycle, &CheckCycle::checkFinished, this, &CheckRecorder::checkFinished);
}

// The writer waits a bounded time for the checks handed over (HistoryWriter::ExitWaitMs).
CheckRecorder::~CheckRecorder() = default;

void CheckRecorder::start(const QString& metricsAddress)
{
    // Read before the endpoint listens, so that its first scrape already shows the last
    // check: a restart does not blank the series.
    if (!metricsAddress.trimmed().isEmpty())
        loadLastCheck();
    try {
        m_metrics = MetricsServer::fromSettingsText(metricsAddress);
    } catch (const MetricsError& error) {
        reportProblem(error.message());
    }
    if (!m_metrics)
        return;
    m_metrics->publish(m_snapshot);
    // Allowed, but said: anyone who reaches that address reads the room's state.
    if (!m_metrics->address().isLoopback()) {
        reportProblem(QStringLiteral("Metrics served to the network without authentication on ") +
                      m_metrics->address().text());
    }
}

std::optional<QString> CheckRecorder::applyMetricsAddress(const QString& metricsAddress)
{
    if (metricsAddress.trimmed().isEmpty()) {
        m_metrics.reset();
        return std::nullopt;
    }
    MetricsAddress wanted;
    try {
        wanted = parseMetricsAddress(metricsAddress);
    } catch (const MetricsError& error) {
        return keptEndpointText(error.message());
    }
    if (m_metrics && m_metrics->address().text() == wanted.text())
        return std::nullopt;
    if (!m_lastCheckLoaded)
        loadLastCheck();

    std::unique_ptr<MetricsServer> moved;
    QString failure;
    try {
        moved = std::make_unique<MetricsServer>(wanted);
    } catch (const MetricsError& error) {
        failure = error.message();
    }
    if (!moved && m_metrics) {
        // The new address may take the port of the old one on another address of this
        // machine (127.0.0.1:9810 to 0.0.0.0:9810): try again with the old one closed, and
        // open the old one again if that fails too.
        const MetricsAddress old = m_metrics->address();
        m_metrics.reset();
        try {
            moved = std::make_unique<MetricsServer>(wanted);
        } catch (const MetricsError& error) {
            failure = error.message();
            try {
                m_metrics = std::make_unique<MetricsServer>(old);
                m_metrics->publish(m_snapshot);
            } catch (const MetricsError& reopen) {
                failure += QStringLiteral(", and ") + reopen.message();
            }
        }
    }
    if (!moved)
        return keptEndpointText(failure);
    m_metrics = std::move(moved);
    m_metrics->publish(m_snapshot);
    return std::nullopt;
}

// A new address that cannot be served, and what serves instead.
QString CheckRecorder::keptEndpointText(const QString& failure) const
{
    return m_metrics ? failure + QStringLiteral("; still served at ") + m_metrics->url() : failure;
}

std::optional<QString> CheckRecorder::metricsUrl() const
{
    return m_metrics ? std::optional<QString>(m_metrics->url()) : std::nullopt;
}

bool CheckRecorder::waitForHistory(int ms)
{
    const bool idle = m_history->waitForIdle(ms);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return idle;
}

void CheckRecorder::openHistory()
{
    if (m_historyOpened)
        return;
    m_historyOpened = true;
    m_history->post(
        [this, folder = m_dataFolder](HistoryStore& store, const HistoryWriter::Reply& reply) {
            const HistoryOutcome opened = store.open(folder);
            // "this" is only carried here: the answer runs on the recorder's thread, if it is
            // there.
            if (opened.reportNow)
                reply([this, line = opened.consoleLine] { reportProblem(line); });
        });
}

void CheckRecorder::loadLastCheck()
{
    m_lastCheckLoaded = true;
    m_snapshot.alarmTemperatureCelsius = alarmTemperature();
    // Opening the store first migrates an older file, or keeps a damaged one aside. Both run on
    // the writer's thread, behind whatever it is writing.
    // (An endpoint added by a reload after the first check finds the store open already.)
    const bool openStore = !m_historyOpened;
    m_historyOpened = true;
    auto promise = std::make_shared<std::promise<LastCheckLoad>>();
    std::future<LastCheckLoad> result = promise->get_future();
    m_history->post([this, promise, openStore, folder = m_dataFolder](
                        HistoryStore& store, const HistoryWriter::Reply& reply) {
        LastCheckLoad load;
        if (openStore) {
            const HistoryOutcome opened = store.open(folder);
            if (opened.reportNow)
                load.lines << opened.consoleLine;
        }
        try {
            load.check = HistoryReader(folder).lastCheck();
        } catch (const HistoryError& error) {
            // A file the store could not open was said already.
            if (store.available())
                load.lines << QStringLiteral("Metrics start without the last check: ") +
                                  error.message();
        }
        promise->set_value(load);
        // Comes too late for start() when the disk is slow: applied then, unless it was.
        reply([this, load] { applyLastCheck(load); });
    });
    // Read before the endpoint listens, so that its first scrape already shows the last check
    // (a restart does not blank the series); a bounded wait, so a hung disk cannot hold the
    // program's start.
    if (result.wait_for(std::chrono::milliseconds(LastCheckWaitMs)) == std::future_status::ready)
        applyLastCheck(result.get());
}

void CheckRecorder::applyLastCheck(const LastCheckLoad& load)
{
    if (m_lastCheckApplied)
        return;
    m_lastCheckApplied = true;
    for (const QString& line : load.lines)
        reportProblem(line);
    // A check that ran meanwhile shows what is current.
    if (!load.check || m_cycleStartMs > 0 || m_unitsSeen || m_hostsSeen)
        return;
    const LastRecordedCheck& last = *load.check;
    m_snapshot.units.clear();
    for (const UnitReading& reading : last.units)
        m_snapshot.units.push_back(unitMetrics(reading));
    m_snapshot.hosts.clear();
    for (const HostResult& result : last.hosts)
        m_snapshot.hosts.push_back(
            hostMetrics(result.host, result.answered, result.roundTripUs, result.attempts));
    m_snapshot.airConditionerAlarms = std::uint64_t(last.airConditionerAlarms);
    m_snapshot.pingAlarms = std::uint64_t(last.pingAlarms);
    if (last.timing) {
        m_snapshot.lastCheckEndUnixSeconds = double(last.timing->endMs) / 1000.0;
        m_snapshot.lastCheckDurationSeconds =
            double(last.timing->endMs - last.timing->cycleStartMs) / 1000.0;
    }
    if (m_metrics)
        m_metrics->publish(m_snapshot);
}

// The alarm temperature as the check compares it (0 when the field holds no number).
double CheckRecorder::alarmTemperature() const
{
    return UnitPage::parseNumber(m_settings.text(SettingId::AlarmTemperature)).value_or(0.0);
}

void CheckRecorder::unitStatusRead(const QString&, const QString& statusText, int)
{
    m_pendingStatus = statusText;
}

void CheckRecorder::unitTemperatureRead(const QString& unit, std::optional<double> celsius,
                                        int attempts, QString failure)
{
    // The console showed the value as the unit gave it; the history and the metrics keep only
    // what a thermometer can read, so one wild value cannot stretch or break a chart.
    if (celsius && !Thermometer::gives(*celsius)) {
        failure = QStringLiteral("no thermometer reading: ") + QString::number(*celsius);
        celsius.reset();
    }
    // The alarm temperature in force when the value was read.
    const double alarm = alarmTemperature();
    if (!m_unitsSeen) {
        m_unitsSeen = true;
        m_snapshot.units.clear();
    }
    m_pending.units.push_back(
        {nowMs(), unit, m_pendingStatus, celsius, alarm, failure, attempts});
    m_pendingStatus.clear();
    m_snapshot.units.push_back(unitMetrics(m_pending.units.back()));
    m_snapshot.alarmTemperatureCelsius = alarm;
}

void CheckRecorder::hostPinged(const QString& line, std::optional<qint64> roundTripUs,
                               int attempts)
{
    if (!m_hostsSeen) {
        m_hostsSeen = true;
        m_snapshot.hosts.clear();
    }
    // An answer took some time, however fast the clock reads it: a loopback echo measured
    // below one microsecond counts as one, never as 0.
    if (roundTripUs)
        roundTripUs = std::max<qint64>(*roundTripUs, 1);
    m_pending.hosts.push_back({nowMs(), line, roundTripUs.has_value(), roundTripUs, attempts});
    m_snapshot.hosts.push_back(hostMetrics(line, roundTripUs.has_value(), roundTripUs, attempts));
}

void CheckRecorder::alarmRaised(AlarmEventKind kind)
{
    m_pending.alarms.push_back({nowMs(), kind});
    if (kind == AlarmEventKind::Ping)
        ++m_snapshot.pingAlarms;
    else
        ++m_snapshot.airConditionerAlarms;
}

// Each of the cycle's two checks is written when it ends, in a transaction of its own.
void CheckRecorder::checkFinished()
{
    const qint64 end = nowMs();
    if (!m_pending.empty()) {
        // The history is opened by the first check that has something to write: until then
        // the program carries none of SQLite (unless the metrics endpoint needed it at start).
        openHistory();
        if (m_cycleStartMs > 0)
            m_pending.timing = CheckTiming{m_cycleStartMs, end};
        // Handed to the writer's thread: the checks never wait for the disk.
        m_history->post([this, check = std::move(m_pending)](HistoryStore& store,
                                                             const HistoryWriter::Reply& reply) {
            const HistoryOutcome written = store.record(check);
            if (written.reportNow)
                reply([this, line = written.consoleLine] { reportProblem(line); });
        });
        m_pending = {};
    }
    // The cycle's first check reads the units, its second pings the hosts. One that read
    // nothing (an empty list) leaves nothing of the last cycle's to show.
    ++m_checksEnded;
    if (m_checksEnded == 1 && !m_unitsSeen)
        m_snapshot.units.clear();
    if (m_checksEnded == 2 && !m_hostsSeen)
        m_snapshot.hosts.clear();
    m_snapshot.alarmTemperatureCelsius = alarmTemperature();
    if (m_cycleStartMs > 0) {
        m_snapshot.lastCheckEndUnixSeconds = end / 1000.0;
        m_snapshot.lastCheckDurationSeconds = (end - m_cycleStartMs) / 1000.0;
    }
    if (m_metrics)
        m_metrics->publish(m_snapshot);
}

void CheckRecorder::reportProblem(const QString& text)
{
    m_console.addConsoleLine(ConsoleColour::Red, consoleStamp() + QStringLiteral("> ") + text);
}
