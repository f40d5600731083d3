#include "app/MainWindowTest.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The History windows open now: the module's top-level windows of that class.
QList<QWidget*> historyWindows()
{
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "HistoryWindow") == 0 && widget->isVisible())
            found << widget;
    }
    return found;
}

// "History..." in the File menu and in the tray menu opens the History window from its module
// (loaded beside this program, as beside the real one); both raise the one window that is open.
TEST_F(MainWindowTest, HistoryItemsOfTheFileAndTrayMenusOpenOneWindow)
{
    MainWindow& f = createForm();
    auto* file = f.findChild<QMenu*>(u"fileMenu"_s);
    auto* tray = f.findChild<QMenu*>(u"trayMenu"_s);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(tray, nullptr);
    QAction* fromFile = f.findChild<QAction*>(u"historyAction"_s);
    QAction* fromTray = f.findChild<QAction*>(u"trayHistoryAction"_s);
    ASSERT_NE(fromFile, nullptr);
    ASSERT_NE(fromTray, nullptr);
    EXPECT_EQ(fromFile->text(), u"History..."_s);
    EXPECT_EQ(fromTray->text(), u"History..."_s);
    EXPECT_TRUE(file->actions().contains(fromFile));
    EXPECT_TRUE(tray->actions().contains(fromTray));
    // The File menu still ends with "Exit".
    EXPECT_EQ(file->actions().last()->objectName(), u"exitAction"_s);

    ASSERT_TRUE(historyWindows().isEmpty());
    fromFile->trigger();
    const QList<QWidget*> opened = historyWindows();
    ASSERT_EQ(opened.size(), 1) << "no History window (is the module beside the program?)";
    QPointer<QWidget> window = opened.first();
    EXPECT_EQ(window->windowTitle(), u"History"_s);
    fromTray->trigger();
    EXPECT_EQ(historyWindows(), QList<QWidget*>{window.data()});
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace
