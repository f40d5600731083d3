#pragma once

#include "alarm/AlarmDispatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

/// How one check ended, as the alarm channels report it.
struct AlarmReport
{
    AlarmKind kind = AlarmKind::Ping;
    bool raised = false; ///< the check raised its alarm
    QStringList failed;  ///< the hosts or units that failed (as the console shows them)
    QString consoleText; ///< the console's text when the check ended
};

/// The state of the monitor's two alerts as Prometheus Alertmanager keeps them: an alert fires
/// from the first check that raised it (its start is kept while later checks raise it too) and
/// resolves, with its end time, at the first check that no longer raises it. A resolved alert is
/// sent until a post reaches every Alertmanager, then forgotten. An alert never raised is never
/// sent. Not thread-safe; the channel uses it on one thread.
class AlertmanagerAlerts
{
public:
    /// The alert names of the two alarms.
    static QString alertName(AlarmKind kind);

    /// Takes the outcome of a check at "now".
    void takeCheck(const AlarmReport& report, const QDateTime& now);

    /// Whether there is anything to send.
    bool empty() const;

    /// The body of a POST to /api/v2/alerts: a JSON array of the alerts to send. "instance" is
    /// this machine's host name, "room" the room label (left out when blank). A firing alert ends
    /// "holdFor" after "now", so it stays firing until the next post comes, and resolves by
    /// itself when the monitor stops posting.
    QByteArray body(const QString& instance, const QString& room, const QDateTime& now,
                    std::chrono::seconds holdFor) const;

    /// A post whose body was made at "sentAt" reached every Alertmanager: the alerts it carried
    /// as resolved need not be sent again (one resolved later still must).
    void deliveredUpTo(const QDateTime& sentAt);

private:
    struct Alert
    {
        QDateTime startsAt;
        std::optional<QDateTime> resolvedAt;
        QStringList failed;
        QString consoleText;
    };

    std::optional<Alert>& slot(AlarmKind kind);

    std::optional<Alert> m_ping;
    std::optional<Alert> m_airConditioner;
};
