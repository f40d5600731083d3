/*
 * Renders a MetricsSnapshot, and separately ProcessStats, as exposition-format text. formatMetrics
 * writes each family's HELP and TYPE lines through appendFamily, then one series per unit or host
 * through appendListSeries. Those series take their labels from unitLabels or hostLabels, each
 * quoted by metricsLabelValue. Numbers go through appendValue and flags through appendFlag. An
 * optional value that holds nothing leaves its family with just its header lines.
 * formatProcessMetrics reuses the same helpers for the process_* families.
 */
#include "metrics/MetricsFormat.h"

#include <charconv>
#include <cmath>

namespace {

// The help text is written without escaping, so it must hold no line feed or backslash. The
// callers pass only fixed literals.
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
    // NaN and infinities have no to_chars form the format accepts, so the format's own words are
    // written instead.
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
    } else {
        char buffer[32];
        // to_chars with no format or precision gives the shortest text that reads back exactly,
        // such as 21.5 → "21.5". Any double fits in 32 bytes this way.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, result.ptr - buffer);
    }
}

void appendFlag(QByteArray& out, bool flag)
{
    out += flag ? '1' : '0';
}

// name{labels,position="n"} — the start of one unit's or host's series.
void appendListSeries(QByteArray& out, const char* name, const QByteArray& labels,
                      std::size_t index)
{
    out += name;
    out += '{';
    out += labels;
    out += ",position=\"";
    // Positions count from 1, so list index 0 gives position="1".
    out += QByteArray::number(static_cast<qulonglong>(index + 1));
    out += "\"} ";
}

QByteArray unitLabels(const UnitMetrics& unit)
{
    return "unit=" + metricsLabelValue(unit.address);
}

QByteArray hostLabels(const HostMetrics& host)
{
    // watch_only is one of two fixed quoted words, so it does not need metricsLabelValue.
    return "host=" + metricsLabelValue(host.host) + ",comment=" + metricsLabelValue(host.comment) +
           ",watch_only=" + (host.watchOnly ? "\"true\"" : "\"false\"");
}

void appendSample(QByteArray& out, const char* name, double value)
{
    out += name;
    out += ' ';
    appendValue(out, value);
    out += '\n';
}

} // namespace

QByteArray metricsLabelValue(const QString& text)
{
    // QString::toUtf8() gives valid UTF-8 for any content (a lone surrogate becomes "?"),
    // so only the three characters the format reserves need care.
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // The extra 2 bytes are for the quotes. Escapes can still make the buffer grow.
    out.reserve(utf8.size() + 2);
    out += '"';
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so none of them matches the
    // three ASCII cases. They pass through unchanged.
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
    // This is only an estimate to cut reallocations; appending past it still works.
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
        // The unit is skipped but i still advances, so a unit keeps the same position label in
        // every family.
        if (!unit.temperatureCelsius)
            continue;
        appendListSeries(out, "tocsinel_unit_temperature_celsius", unitLabels(unit), i);
        appendValue(out, *unit.temperatureCelsius);
        out += '\n';
    }

    appendFamily(out, "tocsinel_unit_readable", "gauge",
                 "Whether the air-conditioner unit's last reading succeeded (1) or not (0).");
    for (std::size_t i = 0; i < s.units.size(); ++i) {
        appendListSeries(out, "tocsinel_unit_readable", unitLabels(s.units[i]), i);
        appendFlag(out, s.units[i].readable);
        out += '\n';
    }

    appendFamily(out, "tocsinel_unit_over_alarm_temperature", "gauge",
                 "Whether the unit's last reading was over the alarm temperature (1) or not (0).");
    for (std::size_t i = 0; i < s.units.size(); ++i) {
        appendListSeries(out, "tocsinel_unit_over_alarm_temperature", unitLabels(s.units[i]), i);
        appendFlag(out, s.units[i].overAlarmTemperature);
        out += '\n';
    }

    appendFamily(out, "tocsinel_unit_status_info", "gauge",
                 "The status text of the air-conditioner unit's last reading; the value is "
                 "always 1.");
    // The status text travels as a label, so the sample value is fixed at 1.
    for (std::size_t i = 0; i < s.units.size(); ++i) {
        appendListSeries(out, "tocsinel_unit_status_info",
                         unitLabels(s.units[i]) + ",status=" + metricsLabelValue(s.units[i].status),
                         i);
        out += "1\n";
    }

    appendFamily(out, "tocsinel_alarm_temperature_celsius", "gauge",
                 "The alarm temperature in force: a unit over it raises the alarm.");
    // With no alarm temperature, the family keeps its HELP and TYPE lines but has no sample.
    if (s.alarmTemperatureCelsius)
        appendSample(out, "tocsinel_alarm_temperature_celsius", *s.alarmTemperatureCelsius);

    appendFamily(out, "tocsinel_host_answered", "gauge",
                 "Whether the host answered its last ping check (1) or not (0).");
    for (std::size_t i = 0; i < s.hosts.size(); ++i) {
        appendListSeries(out, "tocsinel_host_answered", hostLabels(s.hosts[i]), i);
        appendFlag(out, s.hosts[i].answered);
        out += '\n';
    }

    appendFamily(out, "tocsinel_host_round_trip_seconds", "gauge",
                 "Round-trip time of the host's last answer.");
    for (std::size_t i = 0; i < s.hosts.size(); ++i) {
        const HostMetrics& host = s.hosts[i];
        if (!host.roundTripSeconds)
            continue;
        appendListSeries(out, "tocsinel_host_round_trip_seconds", hostLabels(host), i);
        appendValue(out, *host.roundTripSeconds);
        out += '\n';
    }

    appendFamily(out, "tocsinel_host_packet_loss_ratio", "gauge",
                 "Share of the host's last check's attempts that got no answer (0 to 1).");
    for (std::size_t i = 0; i < s.hosts.size(); ++i) {
        const HostMetrics& host = s.hosts[i];
        // Zero attempts gives no series, which also avoids dividing by zero.
        if (host.attempts <= 0)
            continue;
        // The attempts stop at the first answer: all before it failed.
        const int failed = host.attempts - (host.answered ? 1 : 0);
        appendListSeries(out, "tocsinel_host_packet_loss_ratio", hostLabels(host), i);
        appendValue(out, double(failed) / double(host.attempts));
        out += '\n';
    }

    appendFamily(out, "tocsinel_alarms_total", "counter",
                 "Alarms raised, by kind: those the history keeps and those since the start.");
    // Counters are written as whole numbers directly, not through appendValue, under the two fixed
    // kind labels.
    out += "tocsinel_alarms_total{kind=\"airconditioner\"} ";
    out += QByteArray::number(static_cast<qulonglong>(s.airConditionerAlarms));
    out += "\ntocsinel_alarms_total{kind=\"ping\"} ";
    out += QByteArray::number(static_cast<qulonglong>(s.pingAlarms));
    out += '\n';

    appendFamily(out, "tocsinel_last_check_end_timestamp_seconds", "gauge",
                 "When the last check ended, in seconds since 1970-01-01 UTC.");
    // When no check has ended yet, both check families carry only their header lines.
    if (s.lastCheckEndUnixSeconds)
        appendSample(out, "tocsinel_last_check_end_timestamp_seconds", *s.lastCheckEndUnixSeconds);

    appendFamily(out, "tocsinel_last_check_duration_seconds", "gauge",
                 "How long the last check took.");
    if (s.lastCheckDurationSeconds)
        appendSample(out, "tocsinel_last_check_duration_seconds", *s.lastCheckDurationSeconds);
    return out;
}

QByteArray formatProcessMetrics(const ProcessStats& stats)
{
    QByteArray out;
    out.reserve(1024);
    // The generic lambda accepts each stats field whatever its type, as long as it tests as bool
    // and dereferences to a number. The value is then converted to double for appendValue.
    const auto family = [&out](const char* name, const char* type, const char* help, auto value) {
        appendFamily(out, name, type, help);
        if (value)
            appendSample(out, name, double(*value));
    };
    family("process_cpu_seconds_total", "counter",
           "Total user and system CPU time spent in seconds.", stats.cpuSeconds);
    family("process_open_fds", "gauge", "Number of open file descriptors.", stats.openFds);
    family("process_max_fds", "gauge", "Maximum number of open file descriptors.", stats.maxFds);
    family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
           stats.residentBytes);
    family("process_start_time_seconds", "gauge",
           "Start time of the process since unix epoch in seconds.", stats.startTimeSeconds);
    return out;
}
