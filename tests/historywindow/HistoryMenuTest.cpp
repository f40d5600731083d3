#include "app/AppFormTest.h"

#include "historywindow/THistoryForm.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// "History..." in the File menu and in the tray menu opens the History window on the
// monitor's data folder; both raise the one window that is open.
TEST_F(AppFormTest, HistoryItemsOfTheFileAndTrayMenusOpenOneWindow)
{
    TAppForm& f = createForm();
    auto* file = f.findChild<QMenu*>(u"File1"_s);
    auto* tray = f.findChild<QMenu*>(u"PopupMenu1"_s);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(tray, nullptr);
    QAction* fromFile = f.findChild<QAction*>(u"History1"_s);
    QAction* fromTray = f.findChild<QAction*>(u"History2"_s);
    ASSERT_NE(fromFile, nullptr);
    ASSERT_NE(fromTray, nullptr);
    EXPECT_EQ(fromFile->text(), u"History..."_s);
    EXPECT_EQ(fromTray->text(), u"History..."_s);
    EXPECT_TRUE(file->actions().contains(fromFile));
    EXPECT_TRUE(tray->actions().contains(fromTray));
    // The File menu still ends with "Exit".
    EXPECT_EQ(file->actions().last()->objectName(), u"Exit1"_s);

    ASSERT_EQ(THistoryForm::openWindow(), nullptr);
    fromFile->trigger();
    QPointer<THistoryForm> window = THistoryForm::openWindow();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->dataFolder(), f.DataFolder);
    fromTray->trigger();
    EXPECT_EQ(THistoryForm::openWindow(), window.data());
    QSignalSpy loaded(window.data(), &THistoryForm::loaded);
    if (window->loading()) {
        ASSERT_TRUE(loaded.wait(20'000));
    }
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace
