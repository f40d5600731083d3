#include "daemon/CycleSummary.h"

#include "alarm/AlarmDispatch.h"
#include "base/TextValues.h"
#include "daemon/DaemonOptions.h"
#include "monitor/HostLine.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

const QString PartSeparator = QStringLiteral(" / ");

// "1 host answered", "2 of 3 hosts answered".
QString counted(qsizetype good, qsizetype all, const char* noun, const char* verb)
{
    QString text = good == all
                       ? QString::number(all)
                       : QString::number(good) + QStringLiteral(" of ") + QString::number(all);
    text += QLatin1Char(' ') + QLatin1String(noun) + (all == 1 ? QString() : QStringLiteral("s"));
    return text + QLatin1Char(' ') + QLatin1String(verb);
}

} // namespace

void CycleSummary::addUnitStatus(const QString& unit, const QString& statusText)
{
    m_pendingStatus = {unit, statusText, std::nullopt};
}

void CycleSummary::addUnit(const QString& unit, std::optional<double> celsius)
{
    const QString status = m_pendingStatus.name == unit ? m_pendingStatus.status : QString();
    m_pendingStatus = {};
    m_units.append({unit, status, celsius});
}

void CycleSummary::addHost(const QString& line, std::optional<qint64> roundTripUs, int attempts,
                           bool notPermitted)
{
    const HostLine host = HostLine::parse(line);
    m_hosts.append({host.label, host.watchOnly, roundTripUs, std::max(1, attempts),
                    notPermitted && !roundTripUs});
}

void CycleSummary::addAlarm(AlarmKind kind)
{
    (kind == AlarmKind::AirConditioner ? m_airConditionerAlarm : m_pingAlarm) = true;
}

void CycleSummary::addStop(const QString& reason)
{
    m_stops << reason;
}

void CycleSummary::setThresholds(std::optional<ThresholdRange> warning,
                                 std::optional<ThresholdRange> critical)
{
    m_warning = std::move(warning);
    m_critical = std::move(critical);
}

CycleSummary::UnitState CycleSummary::unitState(const Unit& unit) const
{
    if (!thresholdsGiven()) {
        const bool problem = !unit.celsius || *unit.celsius > m_alarmTemperature;
        return problem ? UnitState::Critical : UnitState::Ok;
    }
    if (!unit.celsius || (m_critical && m_critical->alerts(*unit.celsius)))
        return UnitState::Critical;
    if (m_warning && m_warning->alerts(*unit.celsius))
        return UnitState::Warning;
    return UnitState::Ok;
}

// Without ICMP access every host fails alike: that says nothing about the hosts.
bool CycleSummary::pingNotPermitted() const
{
    return std::any_of(m_hosts.begin(), m_hosts.end(),
                       [](const Host& host) { return host.notPermitted; });
}

bool CycleSummary::pingAlarm() const
{
    return m_pingAlarm && !pingNotPermitted();
}

int CycleSummary::exitCode() const
{
    const auto unitsIn = [&](UnitState state) {
        return std::any_of(m_units.begin(), m_units.end(),
                           [&](const Unit& unit) { return unitState(unit) == state; });
    };
    const bool unitsCritical =
        thresholdsGiven() ? unitsIn(UnitState::Critical) : m_airConditionerAlarm;
    if (unitsCritical || pingAlarm())
        return DaemonExit::Critical;
    if (!m_stops.isEmpty() || pingNotPermitted())
        return DaemonExit::Unknown;
    return unitsIn(UnitState::Warning) ? DaemonExit::Warning : DaemonExit::Ok;
}

QString CycleSummary::line() const
{
    QString text;
    switch (exitCode()) {
    case DaemonExit::Critical:
        text = QStringLiteral("TOCSINEL CRITICAL - ");
        break;
    case DaemonExit::Unknown:
        text = QStringLiteral("TOCSINEL UNKNOWN - ");
        break;
    case DaemonExit::Warning:
        text = QStringLiteral("TOCSINEL WARNING - ");
        break;
    default:
        text = QStringLiteral("TOCSINEL OK - ");
        break;
    }
    text += parts().join(PartSeparator);
    const QString data = performanceData();
    if (!data.isEmpty())
        text += QStringLiteral(" | ") + data;
    // One line, whatever a status text or a host line held: a monitoring system reads the
    // first line only, and may show it on a terminal.
    return replaceControlCharacters(text);
}

QString CycleSummary::unknownLine(const QString& reason)
{
    return QStringLiteral("TOCSINEL UNKNOWN - ") + reason;
}

// What stopped the checks first, then the alarms, then every unit, then the hosts that
// failed and how many answered.
QStringList CycleSummary::parts() const
{
    QStringList parts = m_stops;
    if (pingNotPermitted())
        parts << QStringLiteral("not permitted to ping: allow ping sockets with the sysctl "
                                "net.ipv4.ping_group_range, or give the program raw sockets with "
                                "setcap cap_net_raw+ep ") +
                     (m_programFile.isEmpty() ? QStringLiteral("<program>") : m_programFile);
    if (m_airConditionerAlarm)
        parts << QStringLiteral("Air Conditioner ALARM");
    if (pingAlarm())
        parts << QStringLiteral("Ping ALARM");
    for (const Unit& unit : m_units)
        parts << unitText(unit);
    if (!pingNotPermitted()) {
        for (const Host& host : m_hosts)
            if (!host.roundTripUs)
                parts << host.name + (host.watchOnly ? QStringLiteral(" failed (watched only)")
                                                     : QStringLiteral(" failed"));
        if (!m_hosts.isEmpty()) {
            const auto answered = std::count_if(m_hosts.begin(), m_hosts.end(), [](const Host& h) {
                return h.roundTripUs.has_value();
            });
            parts << counted(answered, m_hosts.size(), "host", "answered");
        }
    }
    if (parts.isEmpty())
        parts << QStringLiteral("no units or hosts to check");
    return parts;
}

// "10.0.0.5 Unit On at 23.5", with the threshold it passed; "10.0.0.6 Connection Error, no
// reading".
QString CycleSummary::unitText(const Unit& unit) const
{
    QString text = unit.name;
    if (!unit.status.isEmpty())
        text += QLatin1Char(' ') + unit.status;
    if (!unit.celsius)
        return text + (unit.status.isEmpty() ? QStringLiteral(" no reading")
                                             : QStringLiteral(", no reading"));
    text += QStringLiteral(" at ") + number(*unit.celsius);
    switch (unitState(unit)) {
    case UnitState::Critical:
        text += thresholdsGiven()
                    ? QStringLiteral(" (critical range %1)").arg(m_critical->text())
                    : QStringLiteral(" (alarm above %1)").arg(number(m_alarmTemperature));
        break;
    case UnitState::Warning:
        text += QStringLiteral(" (warning range %1)").arg(m_warning->text());
        break;
    case UnitState::Ok:
        break;
    }
    return text;
}

// Perfdata in the monitoring-plugins form 'label'=value[unit];warn;crit;min;max, with empty
// fields at the end left out. Temperatures carry the thresholds and no min or max: a unit's page
// may give any number, so no range is known. Round trips have 0 as their least value, packet
// loss runs from 0 to 100 %, as check_ping and check_icmp give them.
QString CycleSummary::performanceData() const
{
    QStringList items;
    QHash<QString, int> seen; // a label given twice gets " (2)", ...
    auto label = [&](const QString& text) {
        const int n = ++seen[text];
        return quotedLabel(n == 1 ? text : text + QStringLiteral(" (%1)").arg(n));
    };
    QString thresholds;
    if (thresholdsGiven())
        thresholds = QLatin1Char(';') + (m_warning ? m_warning->text() : QString()) +
                     QLatin1Char(';') + (m_critical ? m_critical->text() : QString());
    else
        thresholds = QStringLiteral(";;") + number(m_alarmTemperature);
    while (thresholds.endsWith(QLatin1Char(';')))
        thresholds.chop(1);
    for (const Unit& unit : m_units)
        items << label(unit.name + QStringLiteral(" temperature")) + QLatin1Char('=') +
                     (unit.celsius ? number(*unit.celsius) : QStringLiteral("U")) + thresholds;
    for (const Host& host : m_hosts) {
        items << label(host.name + QStringLiteral(" rtt")) + QLatin1Char('=') +
                     (host.roundTripUs
                          ? QString::number(double(*host.roundTripUs) / 1000.0, 'f', 3) +
                                QStringLiteral("ms")
                          : QStringLiteral("U")) +
                     QStringLiteral(";;;0");
        // Failed attempts of those made: a host that answered at its n-th attempt lost n - 1.
        const int failed = host.roundTripUs ? host.attempts - 1 : host.attempts;
        items << label(host.name + QStringLiteral(" pl")) + QLatin1Char('=') +
                     (host.notPermitted
                          ? QStringLiteral("U")
                          : QString::number(std::lround(100.0 * failed / host.attempts)) +
                                QLatin1Char('%')) +
                     QStringLiteral(";;;0;100");
    }
    // The check's own duration, as check_http and check_snmp give it: a check that comes near
    // its interval shows before it overruns.
    if (m_checkSeconds)
        items << QStringLiteral("time=%1s;;;0").arg(*m_checkSeconds, 0, 'f', 3);
    return items.join(QLatin1Char(' '));
}

QString CycleSummary::quotedLabel(const QString& text)
{
    QString label = text;
    label.replace(QLatin1Char('='), QLatin1Char('_'));
    label.replace(QStringLiteral("'"), QStringLiteral("''"));
    return QLatin1Char('\'') + label + QLatin1Char('\'');
}

QString CycleSummary::number(double value)
{
    return QString::number(value, 'g', 15);
}
