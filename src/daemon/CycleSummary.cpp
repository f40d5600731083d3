#include "daemon/CycleSummary.h"

#include "alarm/AlarmDispatch.h"
#include "daemon/DaemonOptions.h"
#include "monitor/HostLine.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace {

// "1 unit read", "2 of 3 hosts answered".
QString counted(qsizetype good, qsizetype all, const char* noun, const char* verb)
{
    QString text = good == all
                       ? QString::number(all)
                       : QString::number(good) + QStringLiteral(" of ") + QString::number(all);
    text += QLatin1Char(' ') + QLatin1String(noun) + (all == 1 ? QString() : QStringLiteral("s"));
    return text + QLatin1Char(' ') + QLatin1String(verb);
}

} // namespace

void CycleSummary::addUnit(const QString& unit, std::optional<double> celsius)
{
    m_units.append({unit, celsius});
}

void CycleSummary::addHost(const QString& line, std::optional<int> roundTripMs)
{
    const HostLine host = HostLine::parse(line);
    m_hosts.append({host.hostName, host.watchOnly, roundTripMs});
}

void CycleSummary::addAlarm(AlarmKind kind)
{
    (kind == AlarmKind::AirConditioner ? m_airConditionerAlarm : m_pingAlarm) = true;
}

void CycleSummary::addStop(const QString& reason)
{
    m_stops << reason;
}

int CycleSummary::exitCode() const
{
    if (m_airConditionerAlarm || m_pingAlarm)
        return DaemonExit::Critical;
    return m_stops.isEmpty() ? DaemonExit::Ok : DaemonExit::Unknown;
}

QString CycleSummary::line() const
{
    QString text;
    switch (exitCode()) {
    case DaemonExit::Critical:
        text = QStringLiteral("TOCSINEL CRITICAL - ") + alarmText();
        break;
    case DaemonExit::Unknown:
        text = QStringLiteral("TOCSINEL UNKNOWN - ") + m_stops.join(QStringLiteral("; "));
        break;
    default:
        text = QStringLiteral("TOCSINEL OK - ") + okText();
        break;
    }
    const QString data = performanceData();
    return data.isEmpty() ? text : text + QStringLiteral(" | ") + data;
}

QString CycleSummary::unknownLine(const QString& reason)
{
    return QStringLiteral("TOCSINEL UNKNOWN - ") + reason;
}

// Each alarm with what raised it: the units over the alarm temperature or without a reading,
// the hosts that stayed silent (watched-only hosts never raise the alarm).
QString CycleSummary::alarmText() const
{
    QStringList parts;
    if (m_airConditionerAlarm) {
        QStringList units;
        for (const Unit& unit : m_units) {
            if (!unit.celsius)
                units << unit.name + QStringLiteral(" no reading");
            else if (*unit.celsius > m_alarmTemperature)
                units << unit.name + QStringLiteral(" at ") + number(*unit.celsius) +
                             QStringLiteral(" (alarm above ") + number(m_alarmTemperature) +
                             QLatin1Char(')');
        }
        parts << QStringLiteral("Air Conditioner ALARM") +
                     (units.isEmpty() ? QString()
                                      : QStringLiteral(": ") + units.join(QStringLiteral(", ")));
    }
    if (m_pingAlarm) {
        QStringList hosts;
        for (const Host& host : m_hosts)
            if (!host.roundTripMs && !host.watchOnly)
                hosts << host.name + QStringLiteral(" failed");
        parts << QStringLiteral("Ping ALARM") +
                     (hosts.isEmpty() ? QString()
                                      : QStringLiteral(": ") + hosts.join(QStringLiteral(", ")));
    }
    return parts.join(QStringLiteral("; "));
}

QString CycleSummary::okText() const
{
    const auto read = std::count_if(m_units.begin(), m_units.end(),
                                    [](const Unit& unit) { return unit.celsius.has_value(); });
    const auto answered = std::count_if(m_hosts.begin(), m_hosts.end(), [](const Host& host) {
        return host.roundTripMs.has_value();
    });
    return counted(read, m_units.size(), "unit", "read") + QStringLiteral(", ") +
           counted(answered, m_hosts.size(), "host", "answered");
}

QString CycleSummary::performanceData() const
{
    QStringList items;
    QHash<QString, int> seen; // a label given twice gets " (2)", ...
    auto label = [&](const QString& text) {
        const int n = ++seen[text];
        return quotedLabel(n == 1 ? text : text + QStringLiteral(" (%1)").arg(n));
    };
    for (const Unit& unit : m_units)
        items << label(unit.name + QStringLiteral(" temperature")) + QLatin1Char('=') +
                     (unit.celsius ? number(*unit.celsius) : QStringLiteral("U")) +
                     QStringLiteral(";;") + number(m_alarmTemperature);
    for (const Host& host : m_hosts)
        items << label(host.name + QStringLiteral(" rtt")) + QLatin1Char('=') +
                     (host.roundTripMs ? QString::number(*host.roundTripMs) + QStringLiteral("ms")
                                       : QStringLiteral("U"));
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
