/*
 * Keeps one optional alert per alarm kind and turns it into the JSON array that Alertmanager's v2
 * alerts API takes. takeCheck opens, refreshes or resolves a kind's alert from each check report.
 * body serialises whatever is held, giving a firing alert an end time pushed ahead by the hold
 * time. deliveredUpTo drops resolved alerts once a post made after their resolution reached every
 * receiver. The calls run in a cycle: takeCheck after each check, body when a round starts, and
 * deliveredUpTo with that round's body time once the round succeeded.
 */
#include "alarm/AlertmanagerAlerts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// RFC 3339 in UTC with milliseconds, as Alertmanager's API reads it.
QString timeText(const QDateTime& time)
{
    // Converting to UTC first makes Qt write a trailing Z rather than a local offset, so every
    // time in the body has the same form.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString summaryOf(AlarmKind kind)
{
    return kind == AlarmKind::AirConditioner ? QStringLiteral("Air Conditioner ALARM!")
                                             : QStringLiteral("Ping ALARM!");
}

} // namespace

QString AlertmanagerAlerts::alertName(AlarmKind kind)
{
    return kind == AlarmKind::AirConditioner ? QStringLiteral("TocsinelTemperatureAlarm")
                                             : QStringLiteral("TocsinelPingAlarm");
}

std::optional<AlertmanagerAlerts::Alert>& AlertmanagerAlerts::slot(AlarmKind kind)
{
    return kind == AlarmKind::AirConditioner ? m_airConditioner : m_ping;
}

void AlertmanagerAlerts::takeCheck(const AlarmReport& report, const QDateTime& now)
{
    std::optional<Alert>& alert = slot(report.kind);
    if (report.raised) {
        // A new episode starts when none fires; a firing one keeps its start.
        if (!alert || alert->resolvedAt)
            alert = Alert{now, std::nullopt, {}, {}};
        // Failures and console text follow the latest raising check, even inside an episode whose
        // start is kept.
        alert->failed = report.failed;
        alert->consoleText = report.consoleText;
    } else if (alert && !alert->resolvedAt) {
        // What the last raising check found stays in the resolved alert's annotations.
        alert->resolvedAt = now;
    }
}

bool AlertmanagerAlerts::empty() const
{
    return !m_ping && !m_airConditioner;
}

QByteArray AlertmanagerAlerts::body(const QString& instance, const QString& room,
                                    const QDateTime& now, std::chrono::seconds holdFor) const
{
    QJsonArray alerts;
    // Ping comes first, then the air conditioner, so the array order is fixed; an absent alert
    // adds nothing.
    for (const AlarmKind kind : {AlarmKind::Ping, AlarmKind::AirConditioner}) {
        const std::optional<Alert>& alert =
            kind == AlarmKind::AirConditioner ? m_airConditioner : m_ping;
        if (!alert)
            continue;
        QJsonObject labels{{QStringLiteral("alertname"), alertName(kind)},
                           {QStringLiteral("instance"), instance}};
        // A blank room adds no label rather than an empty one, and surrounding blanks are dropped
        // from the value.
        if (!room.trimmed().isEmpty())
            labels.insert(QStringLiteral("room"), room.trimmed());
        const QJsonObject annotations{
            {QStringLiteral("summary"), summaryOf(kind)},
            {QStringLiteral("failed"), alert->failed.join(QLatin1Char('\n'))},
            {QStringLiteral("console"), alert->consoleText},
        };
        // A resolved alert carries its real end. A firing one ends holdFor after now: with a
        // holdFor of 480 s, it ends 480 s after this body was made.
        const QDateTime endsAt =
            alert->resolvedAt ? *alert->resolvedAt : now.addSecs(holdFor.count());
        alerts.append(QJsonObject{{QStringLiteral("labels"), labels},
                                  {QStringLiteral("annotations"), annotations},
                                  {QStringLiteral("startsAt"), timeText(alert->startsAt)},
                                  {QStringLiteral("endsAt"), timeText(endsAt)}});
    }
    return QJsonDocument(alerts).toJson(QJsonDocument::Compact);
}

void AlertmanagerAlerts::deliveredUpTo(const QDateTime& sentAt)
{
    // The <= comparison keeps an alert resolved after the body was made, because that body still
    // carried it as firing.
    for (std::optional<Alert>* alert : {&m_ping, &m_airConditioner})
        if (*alert && (*alert)->resolvedAt && *(*alert)->resolvedAt <= sentAt)
            alert->reset();
}
