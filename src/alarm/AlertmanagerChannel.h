#pragma once

#include "alarm/AlertmanagerAlerts.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class EventConsole;
class MonitorSettings;
class WorkerThreads;

/// Prometheus Alertmanager as an alarm channel: after every check, the state of the two alarms
/// goes to /api/v2/alerts of every base URL in "Alertmanager URL" (separated by ";", an
/// Alertmanager cluster), each post on a thread of its own and bounded by the connection
/// time-out. Nothing waits for the posts; at most one round of posts runs, and the latest state
/// follows once it ends. A URL that fails is one red console line until it is reached again
/// (then one line says so); a URL that is no web address is one line until it is changed.
/// Grouping, silencing and routing are Alertmanager's. Lives on the user-interface thread.
class AlertmanagerChannel : public QObject
{
    Q_OBJECT

public:
    /// Reads "Alertmanager URL", "Room Name", "Timeout" and "Check Interval" from "settings" when
    /// it posts; writes its lines to "console".
    AlertmanagerChannel(MonitorSettings& settings, EventConsole& console,
                        QObject* parent = nullptr);
    /// Ends the posts in flight within a moment and waits for them.
    ~AlertmanagerChannel() override;

    /// A check ended: takes its outcome and posts the alerts (now, or when the round in flight
    /// ends). Returns at once.
    void checkEnded(const AlarmReport& report);

    /// Whether a round of posts runs or waits.
    bool busy() const { return m_roundRunning || m_roundWaiting; }

    /// The base URLs of a "Alertmanager URL" text: the valid ones, and the entries that are no
    /// http:// or https:// address.
    struct UrlList
    {
        QStringList valid;
        QStringList invalid;
    };
    static UrlList parseUrls(const QString& text);

Q_SIGNALS:
    /// A round of posts ended; its console lines are written.
    void postsEnded();

private:
    struct Outcome
    {
        QString url;
        QString failure; ///< empty when the post was taken
    };

    void startRound();
    void postEnded(const Outcome& outcome);
    void roundEnded();
    void addLine(bool red, const QString& text);

    MonitorSettings& m_settings;
    EventConsole& m_console;
    AlertmanagerAlerts m_alerts;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::unique_ptr<WorkerThreads> m_workers;
    bool m_roundRunning = false;
    bool m_roundWaiting = false;
    QDateTime m_roundTime; ///< the time the running round's body was made
    int m_postsLeft = 0;   ///< posts of the running round not ended yet
    bool m_roundFailed = false;
    QSet<QString> m_failing; ///< URLs (and invalid entries) in a failure episode
};
