#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

/// Desktop notifications through the freedesktop notification service
/// (org.freedesktop.Notifications on the session bus). Each call is asynchronous: nothing waits
/// for the service. A notification asks for critical urgency and offers its default action, which
/// the service invokes when the user clicks it. Without a service nothing is shown, and
/// unavailable() says why once. Lives on the user-interface thread.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    /// Notifies as "appName" with "icon" over "bus" (the session bus by default).
    DesktopNotifier(QString appName, QImage icon,
                    QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    /// Sends one notification; returns at once.
    void notify(const QString& summary, const QString& body);

    /// The service's ids of the notifications it showed and that are still open.
    const QSet<uint>& openIds() const { return m_openIds; }

Q_SIGNALS:
    /// The service showed a notification (its id).
    void shown(uint id);
    /// The user clicked one of our notifications.
    void activated();
    /// The first notification that could not be shown, and why (no service on the bus ...).
    void unavailable(const QString& reason);

private Q_SLOTS:
    // Connected by name: Qt D-Bus offers no other way to take a bus signal.
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void reportUnavailable(const QString& reason);

    QString m_appName;
    QImage m_icon;
    QDBusConnection m_bus;
    QSet<uint> m_openIds;
    bool m_unavailableReported = false;
};
