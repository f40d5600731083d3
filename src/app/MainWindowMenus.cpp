// The main menu, the tray icon and its pop-up menu.
#include "app/AppIcon.h"
#include "app/HistoryWindowModule.h"
#include "app/MainWindow.h"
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
    // Parented to the menu item, so the follower is deleted together with the action and nothing
    // else needs to keep a pointer to it.
    EnabledFollower(QWidget* button, QAction* item) : QObject(item), m_item(item)
    {
        // Copies the current state once, because the filter only reacts to later changes; without
        // this the item would start enabled even while the button is disabled.
        item->setEnabled(button->isEnabled());
        button->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // isEnabled() is read when the change arrives, so the item gets the button's state after
        // the change; the cast holds because the filter is only installed on the button widget.
        if (event->type() == QEvent::EnabledChange)
            m_item->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
        // Returning false lets the button still receive every event, the enable change included.
        return false;
    }

private:
    QAction* m_item;
};

} // namespace

// Builds the menu bar's File, Settings and Help menus and a separate tray menu whose items repeat
// several of them and trigger the same slots, then hands that menu to a new TrayIcon. Each action
// gets its own object name, the tray twins prefixed with "tray", so the two copies can be told
// apart by name.
void MainWindow::buildMenus()
{
    // Each icon is built once and shared by its menu bar item and its tray twin.
    const QIcon exitPicture = exitIcon();
    const QIcon helpPicture = helpIcon();
    const QIcon feedbackPicture = feedbackIcon();
    const QIcon aboutPicture = infoIcon();
    const QIcon historyPicture = historyIcon();
    // The History window reads the monitor's data folder; one is open at a time.
    auto openHistory = [this] { showHistoryWindow(dataFolder, this); };

    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    QAction* historyAction = file->addAction(historyPicture, QStringLiteral("History..."));
    historyAction->setObjectName(QStringLiteral("historyAction"));
    connect(historyAction, &QAction::triggered, this, openHistory);
    file->addSeparator();
    QAction* exitAction = file->addAction(exitPicture, QStringLiteral("Exit"));
    exitAction->setObjectName(QStringLiteral("exitAction"));
    connect(exitAction, &QAction::triggered, this, &MainWindow::onExitChosen);

    QMenu* settingsMenu = menuBar()->addMenu(QStringLiteral("Settings"));
    settingsMenu->setObjectName(QStringLiteral("settingsMenu"));
    QAction* reset = settingsMenu->addAction(QStringLiteral("Reset to Defaults..."));
    reset->setObjectName(QStringLiteral("resetToDefaultsAction"));
    connect(reset, &QAction::triggered, this, &MainWindow::onResetToDefaultsChosen);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* onlineHelpAction = help->addAction(helpPicture, QStringLiteral("Online Help"));
    onlineHelpAction->setObjectName(QStringLiteral("onlineHelpAction"));
    // F1 is set only on the menu bar item; the tray copy has no shortcut.
    onlineHelpAction->setShortcut(QKeySequence(Qt::Key_F1));
    connect(onlineHelpAction, &QAction::triggered, this, &MainWindow::onOnlineHelpChosen);
    help->addSeparator();
    // The ampersands give Feedback and About keyboard mnemonics in the Help menu; the tray labels
    // carry none.
    QAction* sendFeedbackAction =
        help->addAction(feedbackPicture, QStringLiteral("Send &Feedback..."));
    sendFeedbackAction->setObjectName(QStringLiteral("sendFeedbackAction"));
    connect(sendFeedbackAction, &QAction::triggered, this, &MainWindow::onSendFeedbackChosen);
    QAction* aboutAction = help->addAction(aboutPicture, QStringLiteral("&About..."));
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
    connect(aboutAction, &QAction::triggered, this, &MainWindow::onAboutChosen);

    // The tray menu is parented to the window, so it is deleted with it, but it is never added to
    // the menu bar.
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction* trayOnlineHelpAction =
        m_trayMenu->addAction(helpPicture, QStringLiteral("Online Help"));
    trayOnlineHelpAction->setObjectName(QStringLiteral("trayOnlineHelpAction"));
    // Unlike the other tray twins, this item goes to its own slot rather than to
    // onOnlineHelpChosen.
    connect(trayOnlineHelpAction, &QAction::triggered, this, &MainWindow::onTrayOnlineHelpChosen);
    m_trayMenu->addSeparator();
    QAction* traySendFeedbackAction =
        m_trayMenu->addAction(feedbackPicture, QStringLiteral("Send Feedback..."));
    traySendFeedbackAction->setObjectName(QStringLiteral("traySendFeedbackAction"));
    connect(traySendFeedbackAction, &QAction::triggered, this, &MainWindow::onSendFeedbackChosen);
    QAction* trayAboutAction = m_trayMenu->addAction(aboutPicture, QStringLiteral("About..."));
    trayAboutAction->setObjectName(QStringLiteral("trayAboutAction"));
    connect(trayAboutAction, &QAction::triggered, this, &MainWindow::onAboutChosen);
    m_trayMenu->addSeparator();
    // The window's own commands, reachable while it hides in the notification area.
    QAction* trayRestoreAction = m_trayMenu->addAction(QStringLiteral("Restore"));
    trayRestoreAction->setObjectName(QStringLiteral("trayRestoreAction"));
    connect(trayRestoreAction, &QAction::triggered, this, &MainWindow::onRestoreRequested);
    QAction* trayManualCheckAction = m_trayMenu->addAction(QStringLiteral("Manual Check"));
    trayManualCheckAction->setObjectName(QStringLiteral("trayManualCheckAction"));
    connect(trayManualCheckAction, &QAction::triggered, this, &MainWindow::onManualCheckClicked);
    // m_manualCheckButton must already exist when this runs; the follower belongs to the tray
    // action, so no handle on it is kept here.
    new EnabledFollower(m_manualCheckButton, trayManualCheckAction);
    QAction* trayHistoryAction =
        m_trayMenu->addAction(historyPicture, QStringLiteral("History..."));
    trayHistoryAction->setObjectName(QStringLiteral("trayHistoryAction"));
    // The same lambda as the File menu's History item; with this as context, the connection ends
    // when the window is destroyed.
    connect(trayHistoryAction, &QAction::triggered, this, openHistory);
    m_trayMenu->addSeparator();
    QAction* trayExitAction = m_trayMenu->addAction(exitPicture, QStringLiteral("Exit"));
    trayExitAction->setObjectName(QStringLiteral("trayExitAction"));
    connect(trayExitAction, &QAction::triggered, this, &MainWindow::onExitChosen);

    // The tray icon is given the finished menu, with the window as its parent.
    m_trayIcon = new TrayIcon(appIcon(), m_trayMenu, this);
}
