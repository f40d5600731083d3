#pragma once

#include "console/ConsoleColour.h"
#include "monitor/CheckContext.h"
#include "monitor/UnitReading.h"

#include <QString>

#include <functional>

/// The air-conditioner check: reads every unit's web page (or, for an "snmp://" line, its SNMP
/// agent) for its status and room temperature, shows each attempt on the console, raises the
/// air-conditioner alarm when the cooling is in trouble, writes the log snapshot and hands the
/// cycle on. One object per run, on a worker thread of its own.
class AirConditionerCheck
{
public:
    explicit AirConditionerCheck(CheckContext context);

    /// The thread body: runs checkUnits once.
    void run();

    /// The whole pass.
    void checkUnits();

private:
    struct Reading
    {
        QString text;
        int failedAttempts = 0;
        ConsoleColour colour = ConsoleColour::Lime;
    };

    void readUnit(const QString& unit);
    void readSnmpSensor(const QString& name, const QString& line, int attempts);
    void readStatus(const QString& unit, const std::function<StatusAttempt()>& attempt,
                    int attempts);
    void readTemperature(const QString& unit, const std::function<TemperatureAttempt()>& attempt,
                         int attempts);
    StatusAttempt pageStatus(const QString& url);
    TemperatureAttempt pageTemperature(const QString& url);
    void evaluateUnit(bool temperatureRead);
    std::optional<QStringList> fetchPage(const QString& url);
    void notePageFile(const QString& failure);
    double alarmTemperature();
    void insert(ConsoleColour colour, const QString& text);

    CheckContext m_ctx;
    QString m_pageFile;
    double m_lastTemperature = 0;
    bool m_problemSeen = false;
    bool m_overTemperature = false;
    bool m_goodReading = false;
};
