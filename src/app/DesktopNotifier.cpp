/*
 * Sends desktop notifications as asynchronous Notify calls on the D-Bus notification service. The
 * constructor registers the image-data marshalling and subscribes to the service's ActionInvoked
 * and NotificationClosed signals. notify() stores each returned id in m_openIds. A click on the
 * default action of a stored id emits activated(), and a close removes the id. Failures, from a
 * missing bus or an error reply, are reported through unavailable() only once.
 */
#include "app/DesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// The "image-data" hint: the icon's pixels as org.freedesktop.Notifications servers read them
// (width, height, row stride, alpha, bits per sample, channels, RGBA bytes).
struct NotificationImage
{
    // Wrapped in its own type so D-Bus marshals it with the operator below instead of as a plain
    // QImage.
    QImage image;
};

QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& picture)
{
    const QImage rgba = picture.image.convertToFormat(QImage::Format_RGBA8888);
    argument.beginStructure();
    // Sent as width, height, bytes per line, alpha true, 8 bits per sample, 4 channels, then the
    // raw RGBA bytes.
    argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char*>(rgba.constBits()),
                           qsizetype(rgba.sizeInBytes()));
    argument.endStructure();
    return argument;
}

// Qt's metatype registration needs a demarshaller too; images are never read back.
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage&)
{
    return argument; // only ever sent
}

} // namespace

Q_DECLARE_METATYPE(NotificationImage)

DesktopNotifier::DesktopNotifier(QString appName, QImage icon, QDBusConnection bus, QObject* parent)
    : QObject(parent), m_appName(std::move(appName)), m_icon(std::move(icon)), m_bus(std::move(bus))
{
    // Must run before any NotificationImage is put into a hint map.
    qDBusRegisterMetaType<NotificationImage>();
    // On a disconnected bus no signals are subscribed, and notify() reports the problem instead.
    if (m_bus.isConnected()) {
        m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
        m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                      SLOT(onNotificationClosed(uint, uint)));
    }
}

void DesktopNotifier::notify(const QString& summary, const QString& body)
{
    if (!m_bus.isConnected()) {
        reportUnavailable(QStringLiteral("no session bus"));
        return;
    }
    QVariantMap hints;
    // Urgency 2 is the specification's critical level.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.zunbrik.Tocsinel"));
    if (!m_icon.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImage{m_icon}));
    // Argument order per the specification: app name, replaces id 0 (a new notification), app
    // icon, summary, escaped body, action key/label pairs, hints, and a timeout of -1 (the
    // server's default).
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // The body may hold markup for services that read it: what the monitor writes is text.
    call << m_appName << uint(0) << QStringLiteral("tocsinel") << summary << body.toHtmlEscaped()
         << QStringList{QStringLiteral("default"), QStringLiteral("Restore")} << hints << int(-1);
    // The watcher is parented to this object, so it does not outlive the notifier, and
    // deleteLater() frees it once it has finished.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    reportUnavailable(reply.error().message());
                    return;
                }
                // Keeping the id lets onActionInvoked() ignore actions on other applications'
                // notifications.
                m_openIds.insert(reply.value());
                Q_EMIT shown(reply.value());
            });
}

void DesktopNotifier::reportUnavailable(const QString& reason)
{
    // Any later failure is silent, so a missing service does not cause a report at every alarm.
    if (m_unavailableReported)
        return;
    m_unavailableReported = true;
    Q_EMIT unavailable(reason);
}

void DesktopNotifier::onActionInvoked(uint id, const QString& actionKey)
{
    // Only the "default" key (a click on the body) counts, and only for notifications this object
    // sent and that are still open.
    if (m_openIds.contains(id) && actionKey == QLatin1String("default"))
        Q_EMIT activated();
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    // Removing an unknown id does nothing, so closes of other applications' notifications are
    // harmless.
    m_openIds.remove(id);
}
