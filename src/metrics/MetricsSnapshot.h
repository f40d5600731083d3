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
};

/// What the metrics endpoint shows of one pinged host after its last check.
struct HostMetrics
{
    QString host;                           ///< the host line as written in the list
    bool answered = false;                  ///< whether the host answered the last check
    std::optional<double> roundTripSeconds; ///< the last answer's round-trip time; none without one
};

/// Everything the metrics endpoint shows, as the check cycle last published it. A plain value:
/// the cycle fills one after each check and hands a copy to MetricsServer::publish().
struct MetricsSnapshot
{
    QString version;                ///< the program's version text, as the About box shows it
    std::vector<UnitMetrics> units; ///< in list order; duplicates kept
    std::vector<HostMetrics> hosts; ///< in list order; duplicates kept

    std::uint64_t airConditionerAlarms = 0; ///< air-conditioner alarms raised since start
    std::uint64_t pingAlarms = 0;           ///< ping alarms raised since start

    std::optional<double> lastCheckEndUnixSeconds;  ///< when the last check ended; none before one
    std::optional<double> lastCheckDurationSeconds; ///< how long the last check took
};
