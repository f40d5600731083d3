#include "metrics/MetricsFormat.h"

#include <charconv>
#include <cmath>

namespace {

void appendFamily(QByteArray& out, const char* name, const char* type, const char* help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

// Shortest text that reads back as the same double; the format's own words for the rest.
void appendValue(QByteArray& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
    } else {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, result.ptr - buffer);
    }
}

void appendFlag(QByteArray& out, bool flag)
{
    out += flag ? '1' : '0';
}

// name{label="text",position="n"} — the start of one unit's or host's series.
void appendListSeries(QByteArray& out, const char* name, const char* label, const QString& text,
                      std::size_t index)
{
    out += name;
    out += '{';
    out += label;
    out += '=';
    out += metricsLabelValue(text);
    out += ",position=\"";
    out += QByteArray::number(static_cast<qulonglong>(index + 1));
    out += "\"} ";
}

} // namespace

QByteArray metricsLabelValue(const QString& text)
{
    // QString::toUtf8() gives valid UTF-8 for any content (a lone surrogate becomes "?"),
    // so only the three characters the format reserves need care.
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
            break;
        }
    }
    out += '"';
    return out;
}

QByteArray formatMetrics(const MetricsSnapshot& s)
{
    QByteArray out;
    out.reserve(1024 + 160 * static_cast<qsizetype>(s.units.size() * 3 + s.hosts.size() * 2));

    appendFamily(out, "tocsinel_build_info", "gauge",
                 "The program's version; the value is always 1.");
    out += "tocsinel_build_info{version=";
    out += metricsLabelValue(s.version);
    out += "} 1\n";

    appendFamily(out, "tocsinel_unit_temperature_celsius", "gauge",
                 "Room temperature of the air-conditioner unit's last reading.");
    for (std::size_t i = 0; i < s.units.size(); ++i) {
        const UnitMetrics& unit = s.units[i];
        if (!unit.temperatureCelsius)
            continue;
        appendListSeries(out, "tocsinel_unit_temperature_celsius", "unit", unit.address, i);
        appendValue(out, *unit.temperatureCelsius);
        out += '\n';
    }

    appendFamily(out, "tocsinel_unit_readable", "gauge",
                 "Whether the air-conditioner unit's last reading succeeded (1) or not (0).");
    for (std::size_t i = 0; i < s.units.size(); ++i) {
        appendListSeries(out, "tocsinel_unit_readable", "unit", s.units[i].address, i);
        appendFlag(out, s.units[i].readable);
        out += '\n';
    }

    appendFamily(out, "tocsinel_unit_over_alarm_temperature", "gauge",
                 "Whether the unit's last reading was over the alarm temperature (1) or not (0).");
    for (std::size_t i = 0; i < s.units.size(); ++i) {
        appendListSeries(out, "tocsinel_unit_over_alarm_temperature", "unit", s.units[i].address,
                         i);
        appendFlag(out, s.units[i].overAlarmTemperature);
        out += '\n';
    }

    appendFamily(out, "tocsinel_host_answered", "gauge",
                 "Whether the host answered its last ping check (1) or not (0).");
    for (std::size_t i = 0; i < s.hosts.size(); ++i) {
        appendListSeries(out, "tocsinel_host_answered", "host", s.hosts[i].host, i);
        appendFlag(out, s.hosts[i].answered);
        out += '\n';
    }

    appendFamily(out, "tocsinel_host_round_trip_seconds", "gauge",
                 "Round-trip time of the host's last answer.");
    for (std::size_t i = 0; i < s.hosts.size(); ++i) {
        const HostMetrics& host = s.hosts[i];
        if (!host.roundTripSeconds)
            continue;
        appendListSeries(out, "tocsinel_host_round_trip_seconds", "host", host.host, i);
        appendValue(out, *host.roundTripSeconds);
        out += '\n';
    }

    appendFamily(out, "tocsinel_alarms_total", "counter",
                 "Alarms raised since the program started, by kind.");
    out += "tocsinel_alarms_total{kind=\"airconditioner\"} ";
    out += QByteArray::number(static_cast<qulonglong>(s.airConditionerAlarms));
    out += "\ntocsinel_alarms_total{kind=\"ping\"} ";
    out += QByteArray::number(static_cast<qulonglong>(s.pingAlarms));
    out += '\n';

    appendFamily(out, "tocsinel_last_check_end_timestamp_seconds", "gauge",
                 "When the last check ended, in seconds since 1970-01-01 UTC.");
    if (s.lastCheckEndUnixSeconds) {
        out += "tocsinel_last_check_end_timestamp_seconds ";
        appendValue(out, *s.lastCheckEndUnixSeconds);
        out += '\n';
    }

    appendFamily(out, "tocsinel_last_check_duration_seconds", "gauge",
                 "How long the last check took.");
    if (s.lastCheckDurationSeconds) {
        out += "tocsinel_last_check_duration_seconds ";
        appendValue(out, *s.lastCheckDurationSeconds);
        out += '\n';
    }
    return out;
}
