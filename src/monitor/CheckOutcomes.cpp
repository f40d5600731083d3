/*
 * Follows the cycle's signals to collect, for each check, the units or hosts that failed and
 * whether its alarm was raised, then emits one report per ended check with those and the console
 * text. Unit state resets when a cycle starts; host state resets only when the ping check starts,
 * so until then failed(Ping) still gives the previous ping check's hosts.
 */
#include "monitor/CheckOutcomes.h"

#include "console/EventConsole.h"
#include "monitor/CheckCycle.h"
#include "monitor/HostLine.h"
#include "monitor/UnitPage.h"
#include "settings/MonitorSettings.h"

CheckOutcomes::CheckOutcomes(CheckCycle& cycle, MonitorSettings& settings, EventConsole& console,
                             QObject* parent)
    : QObject(parent), m_settings(settings), m_console(console)
{
    connect(&cycle, &CheckCycle::cycleStarted, this, [this] {
        m_failedUnits.clear();
        m_airConditionerRaised = false;
    });
    connect(&cycle, &CheckCycle::pingCheckStarted, this, [this] {
        m_failedHosts.clear();
        m_pingRaised = false;
    });
    // Only the line and round trip are used; the attempts and the no-socket flag are dropped.
    connect(&cycle, &CheckCycle::hostPinged, this,
            [this](const QString& line, std::optional<qint64> roundTripUs) {
                hostPinged(line, roundTripUs);
            });
    connect(&cycle, &CheckCycle::unitTemperatureRead, this,
            [this](const QString& unit, std::optional<double> celsius, int,
                   const QString& failure) { unitTemperatureRead(unit, celsius, failure); });
    connect(&cycle, &CheckCycle::alarmRaised, this, [this](AlarmKind kind) {
        (kind == AlarmKind::AirConditioner ? m_airConditionerRaised : m_pingRaised) = true;
    });
    connect(&cycle, &CheckCycle::checkEnded, this, &CheckOutcomes::checkEnded);
}

QStringList CheckOutcomes::failed(AlarmKind kind) const
{
    return kind == AlarmKind::AirConditioner ? m_failedUnits : m_failedHosts;
}

void CheckOutcomes::hostPinged(const QString& line, std::optional<qint64> roundTripUs)
{
    // A host fails only when no round trip came and its line is not watch-only; a host reported
    // twice is listed twice.
    if (!roundTripUs && !HostLine::parse(line).watchOnly)
        m_failedHosts << line.trimmed();
}

void CheckOutcomes::unitTemperatureRead(const QString& unit, std::optional<double> celsius,
                                        const QString& failure)
{
    if (!celsius) {
        m_failedUnits << QStringLiteral("%1 (%2)").arg(unit, failure);
        return;
    }
    // The alarm temperature as the check compares with it: a text that is no number counts as 0.
    const double alarm =
        UnitPage::parseNumber(m_settings.text(SettingId::AlarmTemperature)).value_or(0.0);
    // Strictly above: with an alarm of 25, a reading of 25 is not listed but 25.5 is, as "unit
    // (25.5 °C)".
    if (*celsius > alarm)
        m_failedUnits << QStringLiteral("%1 (%2 \u00B0C)").arg(unit, QString::number(*celsius));
}

void CheckOutcomes::checkEnded(AlarmKind kind)
{
    const bool air = kind == AlarmKind::AirConditioner;
    // The lists and the raised flag go out as they stand at the check's end.
    Q_EMIT checkReported(AlarmReport{kind, air ? m_airConditionerRaised : m_pingRaised,
                                     failed(kind), m_console.consoleText()});
}
