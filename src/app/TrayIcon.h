#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

class CheckCycle;
class QMenu;
class TrayStatus;

/// The notification-area icon with its hint, balloon and pop-up menu. Its tool tip tells
/// the result of the last check and when the next one is due, and the icon wears a red mark
/// while the last check raised an alarm. Where the desktop has no notification area,
/// available() is false and callers keep the window reachable instead of hiding it.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    TrayIcon(const QIcon& icon, QMenu* menu, QObject* parent);

    /// Sets the hint's first line (the product name) and the balloon title.
    void setTexts(const QString& hint, const QString& balloonTitle);
    /// Tells the state of this cycle's checks from now on.
    void follow(const CheckCycle& cycle);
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
    TrayStatus* m_status;
    QIcon m_plainIcon;
    QString m_balloonTitle;
};
