#include "app/TrayIcon.h"

#include <QMenu>

TrayIcon::TrayIcon(const QIcon& icon, QMenu* menu, QObject* parent)
    : QObject(parent), m_icon(new QSystemTrayIcon(icon, this))
{
    m_icon->setContextMenu(menu);
    connect(m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    Q_EMIT doubleClicked();
            });
}

void TrayIcon::setTexts(const QString& hint, const QString& balloonTitle)
{
    m_icon->setToolTip(hint);
    m_balloonTitle = balloonTitle;
}

bool TrayIcon::available() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::showBalloon()
{
    if (available())
        m_icon->showMessage(m_balloonTitle, QString(), QSystemTrayIcon::Information);
}

void TrayIcon::show()
{
    m_icon->show();
}
