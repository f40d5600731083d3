// The main menu, the tray icon and its pop-up menu.
#include "app/AppIcon.h"
#include "app/HistoryWindowModule.h"
#include "app/TAppForm.h"
#include "app/TrayIcon.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace {

// Keeps a menu item enabled exactly while its button is (the tray's "Manual Check" and the
// window's button): whatever enables or disables the button, the item follows.
class EnabledFollower : public QObject
{
public:
    // The follower is parented to the menu item, so it is destroyed with it; the item is synced
    // once here because the filter only reacts to later changes.
    EnabledFollower(QWidget* button, QAction* item) : QObject(item), m_item(item)
    {
        item->setEnabled(button->isEnabled());
        button->installEventFilter(this);
    }

    // Returns false so the button still receives its own EnabledChange; the cast relies on the
    // only watched object being the button given to the constructor.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            m_item->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        return false;
    }

private:
    QAction* m_item;
};

} // namespace

// Builds the menu bar's File, Settings and Help menus, then the tray's pop-up, then the tray icon,
// which needs the finished TrayMenu; BitBtn1 must already exist because the Manual Check item
// follows it.
void TAppForm::buildMenus()
{
    // Each picture is fetched once and shared by the menu bar item and its tray twin.
    const QIcon exitPicture = exitIcon();
    const QIcon helpPicture = helpIcon();
    const QIcon feedbackPicture = feedbackIcon();
    const QIcon aboutPicture = infoIcon();
    const QIcon historyPicture = historyIcon();
    // The History window reads the monitor's data folder; one is open at a time.
    auto openHistory = [this] { showHistoryWindow(DataFolder, this); };

    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File1"));
    QAction* history1 = file->addAction(historyPicture, QStringLiteral("History..."));
    history1->setObjectName(QStringLiteral("History1"));
    // Both History items use this same lambda, so menu bar and tray open the window the same way.
    connect(history1, &QAction::triggered, this, openHistory);
    file->addSeparator();
    QAction* exit1 = file->addAction(exitPicture, QStringLiteral("Exit"));
    exit1->setObjectName(QStringLiteral("Exit1"));
    connect(exit1, &QAction::triggered, this, &TAppForm::Exit1Click);

    QMenu* settingsMenu = menuBar()->addMenu(QStringLiteral("Settings"));
    settingsMenu->setObjectName(QStringLiteral("Settings1"));
    QAction* reset = settingsMenu->addAction(QStringLiteral("Reset to Defaults..."));
    reset->setObjectName(QStringLiteral("ResettoDefaults1"));
    connect(reset, &QAction::triggered, this, &TAppForm::ResettoDefaults1Click);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help3"));
    QAction* help2 = help->addAction(helpPicture, QStringLiteral("Online Help"));
    help2->setObjectName(QStringLiteral("Help2"));
    // F1 is bound only to the menu bar item; the tray's Online Help has no shortcut.
    help2->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help2, &QAction::triggered, this, &TAppForm::Help2Click);
    help->addSeparator();
    QAction* feedback1 = help->addAction(feedbackPicture, QStringLiteral("Send &Feedback..."));
    feedback1->setObjectName(QStringLiteral("SendFeedback1"));
    connect(feedback1, &QAction::triggered, this, &TAppForm::SendFeedback1Click);
    QAction* about1 = help->addAction(aboutPicture, QStringLiteral("&About..."));
    about1->setObjectName(QStringLiteral("About1"));
    connect(about1, &QAction::triggered, this, &TAppForm::About1Click);

    // Parented to the form, so the tray menu is deleted with it.
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* help1 = TrayMenu->addAction(helpPicture, QStringLiteral("Online Help"));
    help1->setObjectName(QStringLiteral("Help1"));
    connect(help1, &QAction::triggered, this, &TAppForm::Help1Click);
    TrayMenu->addSeparator();
    QAction* feedback2 = TrayMenu->addAction(feedbackPicture, QStringLiteral("Send Feedback..."));
    feedback2->setObjectName(QStringLiteral("SendFeedback2"));
    // Feedback and About reuse the menu bar slots, while the tray's Online Help has its own slot,
    // Help1Click.
    connect(feedback2, &QAction::triggered, this, &TAppForm::SendFeedback1Click);
    QAction* about2 = TrayMenu->addAction(aboutPicture, QStringLiteral("About..."));
    about2->setObjectName(QStringLiteral("About2"));
    connect(about2, &QAction::triggered, this, &TAppForm::About1Click);
    TrayMenu->addSeparator();
    // The window's own commands, reachable while it hides in the notification area.
    QAction* restore1 = TrayMenu->addAction(QStringLiteral("Restore"));
    restore1->setObjectName(QStringLiteral("Restore1"));
    // Restore does what a double-click on the tray icon does.
    connect(restore1, &QAction::triggered, this, &TAppForm::TrayIcon1DblClick);
    QAction* manualCheck1 = TrayMenu->addAction(QStringLiteral("Manual Check"));
    manualCheck1->setObjectName(QStringLiteral("ManualCheck1"));
    connect(manualCheck1, &QAction::triggered, this, &TAppForm::BitBtn1Click);
    // Owned by manualCheck1 through its parent, so it needs no delete.
    new EnabledFollower(BitBtn1, manualCheck1);
    QAction* history2 = TrayMenu->addAction(historyPicture, QStringLiteral("History..."));
    history2->setObjectName(QStringLiteral("History2"));
    connect(history2, &QAction::triggered, this, openHistory);
    TrayMenu->addSeparator();
    QAction* exit2 = TrayMenu->addAction(exitPicture, QStringLiteral("Exit"));
    exit2->setObjectName(QStringLiteral("Exit2"));
    connect(exit2, &QAction::triggered, this, &TAppForm::Exit1Click);

    // Created last so the context menu is complete when the icon receives it.
    TrayIcon1 = new TrayIcon(appIcon(), TrayMenu, this);
}
