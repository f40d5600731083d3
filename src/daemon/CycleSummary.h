#pragma once

#include <QList>
#include <QString>

#include <optional>

enum class AlarmKind;

/// What one check cycle found, as the single line a monitoring system reads from a plugin:
/// "TOCSINEL OK - ...", "TOCSINEL CRITICAL - ..." or "TOCSINEL UNKNOWN - ...", then after " | "
/// the performance data: each unit's temperature with the alarm temperature as the critical
/// threshold, and each host's round trip in milliseconds ("U" where there is no value).
class CycleSummary
{
public:
    /// A unit's reading is over: its value, none when it failed.
    void addUnit(const QString& unit, std::optional<double> celsius);
    /// A host's attempts are over: its list line, and the round trip when it answered.
    void addHost(const QString& line, std::optional<int> roundTripMs);
    /// An alarm was raised.
    void addAlarm(AlarmKind kind);
    /// A check stopped on an unexpected error.
    void addStop(const QString& reason);
    /// The alarm temperature: the units' critical threshold.
    void setAlarmTemperature(double celsius) { m_alarmTemperature = celsius; }

    /// 2 when an alarm was raised, else 3 when a check stopped, else 0.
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
    struct Unit
    {
        QString name;
        std::optional<double> celsius;
    };
    struct Host
    {
        QString name;
        bool watchOnly = false;
        std::optional<int> roundTripMs;
    };

    QString alarmText() const;
    QString okText() const;
    QString performanceData() const;

    QList<Unit> m_units;
    QList<Host> m_hosts;
    bool m_airConditionerAlarm = false;
    bool m_pingAlarm = false;
    QStringList m_stops;
    double m_alarmTemperature = 0;
};
