#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QMenu;

/// The notification-area icon with its hint, balloon and pop-up menu. Where the
/// desktop has no notification area, available() is false and callers keep the
/// window reachable instead of hiding it.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    TrayIcon(const QIcon& icon, QMenu* menu, QObject* parent);

    /// Sets the hint text and the balloon title.
    void setTexts(const QString& hint, const QString& balloonTitle);
    /// Whether an icon can be shown at all on this desktop.
    bool available() const;
    /// Shows the balloon with the title and the information icon.
    void showBalloon();
    /// Shows the icon (it stays from start to end).
    void show();

Q_SIGNALS:
    /// The icon was double-clicked.
    void doubleClicked();

private:
    QSystemTrayIcon* m_icon;
    QString m_balloonTitle;
};
