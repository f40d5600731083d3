#pragma once

#include "alarm/AlertmanagerAlerts.h"

#include <QObject>
#include <QStringList>

#include <optional>

class CheckCycle;
class EventConsole;
class MonitorSettings;

/// What each check of a cycle found, for the alarm channels that name the failures: the hosts
/// that did not answer (watch-only ones left out, as they raise no alarm), the units whose
/// temperature could not be read or was above the alarm temperature, and whether the check
/// raised its alarm. Follows the cycle's signals on the user-interface thread.
class CheckOutcomes : public QObject
{
    Q_OBJECT

public:
    CheckOutcomes(CheckCycle& cycle, MonitorSettings& settings, EventConsole& console,
                  QObject* parent = nullptr);

    /// The hosts or units that failed so far in the running (or last) check of that alarm.
    QStringList failed(AlarmKind kind) const;

Q_SIGNALS:
    /// A check ended: how, with the console text at its end.
    void checkReported(const AlarmReport& report);

private:
    void hostPinged(const QString& line, std::optional<qint64> roundTripUs);
    void unitTemperatureRead(const QString& unit, std::optional<double> celsius,
                             const QString& failure);
    void checkEnded(AlarmKind kind);

    MonitorSettings& m_settings;
    EventConsole& m_console;
    QStringList m_failedHosts;
    QStringList m_failedUnits;
    bool m_pingRaised = false;
    bool m_airConditionerRaised = false;
};
