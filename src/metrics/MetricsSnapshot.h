#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

/// What the metrics endpoint shows of one air-conditioner unit after its last reading.
struct UnitMetrics
{
    QString address;                          ///< the unit as written in the list
    std::optional<double> temperatureCelsius; ///< the last room temperature; none when unread
    bool readable = false;                    ///< whether the last reading succeeded
    bool overAlarmTemperature = false; ///< whether that reading was over the alarm temperature
    QString status;                    ///< the status text the last reading showed
};

/// What the metrics endpoint shows of one pinged host after its last check.
struct HostMetrics
{
    QString host;                           ///< the host name: the list line's first word
    bool answered = false;                  ///< whether the host answered the last check
    std::optional<double> roundTripSeconds; ///< the last answer's round-trip time; none without one
    QString comment;                        ///< the rest of the list line
    bool watchOnly = false;                 ///< the line starts with "!": never alarmed
    int attempts = 0;                       ///< attempts of the last check (0: not known)
};

/// Everything the metrics endpoint shows, as the check cycle last published it. A plain value:
/// the cycle fills one after each check and hands a copy to MetricsServer::publish().
struct MetricsSnapshot
{
    QString version;                ///< the program's version text, as the About box shows it
    std::vector<UnitMetrics> units; ///< in list order; duplicates kept
    std::vector<HostMetrics> hosts; ///< in list order; duplicates kept

    /// Air-conditioner and ping alarms raised: those the history keeps, and those since start.
    std::uint64_t airConditionerAlarms = 0;
    std::uint64_t pingAlarms = 0;

    std::optional<double> alarmTemperatureCelsius; ///< the alarm temperature in force

    std::optional<double> lastCheckEndUnixSeconds;  ///< when the last check ended; none before one
    std::optional<double> lastCheckDurationSeconds; ///< how long the last check took
};
