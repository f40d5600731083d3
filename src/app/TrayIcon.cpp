/*
 * Wraps a QSystemTrayIcon whose tool tip and alarm mark are driven entirely by a TrayStatus's
 * signals, while double-clicks are re-emitted as doubleClicked(). setTexts() passes the product
 * name to the status and keeps the balloon title for showBalloon(), and follow() hands a
 * CheckCycle on to the status. The icon stays hidden until show() is called.
 */
#include "app/TrayIcon.h"

#include "app/AppIcon.h"
#include "app/TrayStatus.h"

#include <QMenu>

TrayIcon::TrayIcon(const QIcon& icon, QMenu* menu, QObject* parent)
    : QObject(parent), m_icon(new QSystemTrayIcon(icon, this)), m_status(new TrayStatus(this)),
      m_plainIcon(icon)
{
    m_icon->setObjectName(QStringLiteral("trayIcon"));
    m_icon->setContextMenu(menu);
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a double-click is passed on; the context menu set above opens without any
                // code here.
                if (reason == QSystemTrayIcon::DoubleClick)
                    Q_EMIT doubleClicked();
            });
    // The status says when its text or mark changes; the icon is not touched on the ticks
    // in between.
    m_icon->setToolTip(m_status->toolTip());
    connect(m_status, &TrayStatus::toolTipChanged, m_icon, &QSystemTrayIcon::setToolTip);
    connect(m_status, &TrayStatus::alarmChanged, this, [this](bool alarm) {
        // The mark is always drawn on the kept plain icon, so repeated alarms never stack marks
        // and clearing returns the exact original.
        m_icon->setIcon(alarm ? withAlarmMark(m_plainIcon) : m_plainIcon);
    });
}

void TrayIcon::setTexts(const QString& hint, const QString& balloonTitle)
{
    m_status->setProductName(hint);
    m_balloonTitle = balloonTitle;
}

void TrayIcon::follow(const CheckCycle& cycle)
{
    m_status->follow(cycle);
}

bool TrayIcon::available() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::showBalloon()
{
    // Without a notification area the balloon is skipped quietly, not queued.
    if (available())
        m_icon->showMessage(m_balloonTitle, QString(), QSystemTrayIcon::Information);
}

void TrayIcon::show()
{
    m_icon->show();
}
