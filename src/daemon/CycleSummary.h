#pragma once

#include "daemon/ThresholdRange.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class AlarmKind;

/// What one check cycle found, as the single line a monitoring system reads from a plugin:
/// "TOCSINEL OK - ...", "WARNING", "CRITICAL" or "UNKNOWN", the parts joined with " / " (each
/// alarm, each unit's status text and temperature, each host that failed, how many answered),
/// then after " | " the performance data: each unit's temperature with its warning and critical
/// thresholds, each host's round trip in milliseconds and its packet loss ("U" where there is
/// no value).
///
/// Without thresholds, the alarm temperature is the units' critical threshold and the state
/// follows the alarms the cycle raised. With a warning or critical range, each unit is judged
/// by them (a unit without a reading is critical).
class CycleSummary
{
public:
    /// A unit's status reading is over: the status text the console showed.
    void addUnitStatus(const QString& unit, const QString& statusText);
    /// A unit's temperature reading is over: its value, none when it failed.
    void addUnit(const QString& unit, std::optional<double> celsius);
    /// A host's attempts are over: its list line, the round trip in microseconds when it
    /// answered, the attempts made, and whether the system allowed no ICMP socket.
    void addHost(const QString& line, std::optional<qint64> roundTripUs, int attempts = 1,
                 bool notPermitted = false);
    /// An alarm was raised.
    void addAlarm(AlarmKind kind);
    /// A check stopped on an unexpected error.
    void addStop(const QString& reason);
    /// The alarm temperature: the units' critical threshold without -w and -c.
    void setAlarmTemperature(double celsius) { m_alarmTemperature = celsius; }
    /// How long the check took, from its start to its end: the last perfdata item, "time".
    void setCheckSeconds(double seconds) { m_checkSeconds = seconds; }
    /// The units' thresholds ("-w", "-c"); none given: the alarm temperature.
    void setThresholds(std::optional<ThresholdRange> warning,
                       std::optional<ThresholdRange> critical);
    /// The program a "setcap" cure names.
    void setProgramFile(const QString& programFile) { m_programFile = programFile; }

    /// 2 CRITICAL, else 3 UNKNOWN (a stop, no permission to ping), else 1 WARNING, else 0.
    int exitCode() const;
    /// The summary line (without a line break).
    QString line() const;

    /// The line of a cycle that could not run.
    static QString unknownLine(const QString& reason);
    /// "text" as a quoted performance label: single quotes doubled, "=" replaced by "_".
    static QString quotedLabel(const QString& text);
    /// A number as performance data writes it: "." as the decimal sign, no exponent for the
    /// values a unit or a threshold has.
    static QString number(double value);

private:
    enum class UnitState
    {
        Ok,
        Warning,
        Critical
    };
    struct Unit
    {
        QString name;
        QString status;
        std::optional<double> celsius;
    };
    struct Host
    {
        QString name;
        bool watchOnly = false;
        std::optional<qint64> roundTripUs;
        int attempts = 1;
        bool notPermitted = false;
    };

    bool thresholdsGiven() const { return m_warning || m_critical; }
    UnitState unitState(const Unit& unit) const;
    bool pingNotPermitted() const;
    bool pingAlarm() const;
    QStringList parts() const;
    QString unitText(const Unit& unit) const;
    QString performanceData() const;

    QList<Unit> m_units;
    Unit m_pendingStatus; ///< the status of the unit whose temperature is being read
    QList<Host> m_hosts;
    bool m_airConditionerAlarm = false;
    bool m_pingAlarm = false;
    QStringList m_stops;
    double m_alarmTemperature = 0;
    std::optional<double> m_checkSeconds;
    std::optional<ThresholdRange> m_warning;
    std::optional<ThresholdRange> m_critical;
    QString m_programFile;
};
