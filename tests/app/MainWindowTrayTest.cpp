// The notification area as the window sets it up: the tool tip and the alarm mark across real
// check cycles against units on loopback, and the tray menu's items and their order.
#include "app/MainWindowTest.h"

#include "app/AppIcon.h"
#include "console/LogList.h"
#include "monitor/CheckCycle.h"
#include "support/FakeUnit.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The icon as the notification area would draw it.
QImage trayPixels(const QIcon& icon)
{
    return icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The items of a menu as "objectName caption", a separator as "-".
QStringList menuItems(const QMenu* menu)
{
    QStringList items;
    for (const QAction* action : menu->actions())
        items << (action->isSeparator() ? u"-"_s : action->objectName() + u' ' + action->text());
    return items;
}

// Runs one cycle through the tray's "Manual Check" and waits until it hands back. Returns the
// tool tip and the item's state as they were while the cycle ran.
struct DuringCycle
{
    QString toolTip;
    bool manualCheckEnabled = true;
};

DuringCycle checkFromTray(MainWindow& f, const QSystemTrayIcon* tray, QAction* manualCheck)
{
    DuringCycle seen;
    const QMetaObject::Connection watch =
        QObject::connect(&f.cycle(), &CheckCycle::cycleStarted, &f, [&] {
            seen.toolTip = tray->toolTip();
            seen.manualCheckEnabled = manualCheck->isEnabled();
        });
    const int snapshots = f.logList().snapshotCount();
    EXPECT_TRUE(manualCheck->isEnabled());
    manualCheck->trigger();
    EXPECT_TRUE(f.cycle().cycleRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.cycle().cycleRunning(); }, 20000));
    QObject::disconnect(watch);
    // Both checks took their snapshot.
    EXPECT_EQ(f.logList().snapshotCount(), snapshots + 2);
    return seen;
}

const QRegularExpression
    NextCheck(u"^Next check at (\\d{4}-\\d\\d-\\d\\d )?\\d\\d:\\d\\d:\\d\\d$"_s);

TEST_F(MainWindowTest, TrayToolTipAndMarkTellTheLastCheck)
{
    // An address where nothing listens: the unit cannot be read, an air-conditioner alarm.
    writeSettings({u"[Settings]"_s, u"Check Interval=600"_s, u"AC Devices=127.0.0.1:1"_s,
                   u"Ping Devices="_s, u"Timeout=1"_s, u"Retry=1"_s, u"Wait=0"_s, u"Play=False"_s,
                   u"Alarm Script="_s});
    MainWindow& f = createForm();
    const auto* tray = f.findChild<QSystemTrayIcon*>(u"trayIcon"_s);
    ASSERT_NE(tray, nullptr);
    QAction* manualCheck = control<QAction>(f, "trayManualCheckAction");
    const QImage plain = trayPixels(appIcon());

    QStringList tip = tray->toolTip().split(u'\n');
    ASSERT_EQ(tip.size(), 3) << tray->toolTip().toStdString();
    EXPECT_EQ(tip[0], u"Tocsinel"_s);
    EXPECT_EQ(tip[1], u"No check yet"_s);
    EXPECT_TRUE(NextCheck.match(tip[2]).hasMatch()) << tip[2].toStdString();
    EXPECT_EQ(trayPixels(tray->icon()), plain);

    DuringCycle during = checkFromTray(f, tray, manualCheck);
    EXPECT_EQ(during.toolTip, u"Tocsinel\nNo check yet\nChecking now"_s);
    EXPECT_FALSE(during.manualCheckEnabled) << "the item follows the disabled button";
    tip = tray->toolTip().split(u'\n');
    ASSERT_EQ(tip.size(), 3) << tray->toolTip().toStdString();
    EXPECT_EQ(tip[1], u"Last check: Air Conditioner ALARM!"_s);
    EXPECT_TRUE(NextCheck.match(tip[2]).hasMatch()) << tip[2].toStdString();
    EXPECT_NE(trayPixels(tray->icon()), plain) << "no alarm mark";
    EXPECT_TRUE(manualCheck->isEnabled());

    // A unit that answers within limits: the next check is clean and the mark goes.
    FakeUnit unit(FakeUnit::reading("Unit On", "23.5"));
    control<QPlainTextEdit>(f, "unitAddressesEdit")->setPlainText(unit.address());
    during = checkFromTray(f, tray, manualCheck);
    EXPECT_EQ(during.toolTip, u"Tocsinel\nLast check: Air Conditioner ALARM!\nChecking now"_s);
    tip = tray->toolTip().split(u'\n');
    ASSERT_EQ(tip.size(), 3) << tray->toolTip().toStdString();
    EXPECT_EQ(tip[1], u"Last check: all fine"_s);
    EXPECT_TRUE(NextCheck.match(tip[2]).hasMatch()) << tip[2].toStdString();
    EXPECT_EQ(trayPixels(tray->icon()), plain);
    EXPECT_GE(unit.requestCount(), 1);
}

TEST_F(MainWindowTest, TrayMenuKeepsItsItemsFirstThenTheWindowsCommands)
{
    MainWindow& f = createForm();
    EXPECT_EQ(menuItems(control<QMenu>(f, "trayMenu")),
              (QStringList{
                  u"trayOnlineHelpAction Online Help"_s,
                  u"-"_s,
                  u"traySendFeedbackAction Send Feedback..."_s,
                  u"trayAboutAction About..."_s,
                  u"-"_s,
                  u"trayRestoreAction Restore"_s,
                  u"trayManualCheckAction Manual Check"_s,
                  u"trayHistoryAction History..."_s,
                  u"-"_s,
                  u"trayExitAction Exit"_s,
              }));
    EXPECT_EQ(menuItems(control<QMenu>(f, "fileMenu")),
              (QStringList{u"historyAction History..."_s, u"-"_s, u"exitAction Exit"_s}));
}

// "Restore" brings the window back as the icon's double-click does.
TEST_F(MainWindowTest, TrayRestoreShowsTheHiddenWindow)
{
    MainWindow& f = createForm();
    showForm();
    f.showMinimized();
    f.hide();
    ASSERT_FALSE(f.isVisible());
    control<QAction>(f, "trayRestoreAction")->trigger();
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.isMinimized());
}

} // namespace
