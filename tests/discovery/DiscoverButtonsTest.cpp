// The main window's two "Discover Local Devices" buttons over a /24 of test hosts: what the
// buttons show during and after a sweep, the list growing in the window and in settings.ini,
// a sweep stopped by the user (its button again, or Escape), and a sweep that is running when
// the program ends.

#include "app/MainWindowTest.h"
#include "support/SubnetLab.h"

#include "app/MainWindow.h"
#include "console/EventConsole.h"
#include "discovery/Discovery.h"
#include "discovery/LocalIPv4Address.h"
#include "settings/ListCodec.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString idleCaption = u"Discover Local Devices"_s;

// Whether "lines" starts with the lines of "head".
bool beginsWith(const QStringList& lines, const QStringList& head)
{
    return lines.mid(0, head.size()) == head;
}

class DiscoverButtonsTest : public MainWindowTest
{
protected:
    // The window's sweep takes this machine's address as the program does. Inside the lab's
    // sender that is the sender's address unless the host name resolves to another one that
    // is no loopback address (then the sweep would cover a subnet without test hosts).
    bool enterLab(SubnetLab::Rest rest)
    {
        m_lab = std::make_unique<SubnetLab>(rest);
        if (!m_lab->failure().isEmpty()) {
            m_skip = m_lab->failure();
            return false;
        }
        m_inside = std::make_unique<NetnsLab::Inside>(m_lab->lab(), SubnetLab::sender());
        if (const QString address = localIPv4Address(); address != SubnetLab::senderAddress()) {
            m_skip = u"this machine's host name resolves to "_s + address;
            return false;
        }
        return true;
    }

    void TearDown() override
    {
        MainWindowTest::TearDown();
        m_inside.reset();
        m_lab.reset();
    }

    std::unique_ptr<SubnetLab> m_lab;
    std::unique_ptr<NetnsLab::Inside> m_inside;
    QString m_skip;
};

TEST_F(DiscoverButtonsTest, SweepShowsOnTheButtonsAndGrowsTheListInWindowAndFile)
{
    if (!enterLab(SubnetLab::Rest::RouterAnswers))
        GTEST_SKIP() << m_skip.toStdString();
    writeSettings({u"[Settings]"_s, u"Ping Devices=198.18.7.1"_s});
    MainWindow& f = createForm();
    showForm();
    auto* discoverUnitsButton = control<QPushButton>(f, "discoverUnitsButton");
    auto* discoverHostsButton = control<QPushButton>(f, "discoverHostsButton");
    auto* pingHostsEdit = control<QPlainTextEdit>(f, "pingHostsEdit");
    EXPECT_EQ(discoverHostsButton->text(), idleCaption);

    QTest::mouseClick(discoverHostsButton, Qt::LeftButton);
    EXPECT_EQ(discoverHostsButton->text(), u"Scanning"_s);
    EXPECT_EQ(discoverUnitsButton->text(), idleCaption);
    EXPECT_FALSE(discoverUnitsButton->isEnabled());
    EXPECT_TRUE(discoverHostsButton->isEnabled()) << "the running sweep's button stops it";
    // A click on the disabled other button starts nothing.
    QTest::mouseClick(discoverUnitsButton, Qt::LeftButton);
    EXPECT_EQ(f.discovery().scanMode(), 2);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return discoverHostsButton->text().startsWith(u"Scanning ("_s); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return discoverUnitsButton->isEnabled(); }, 60000));
    EXPECT_TRUE(discoverHostsButton->isEnabled());
    EXPECT_EQ(discoverHostsButton->text(), idleCaption);

    QStringList expected{u"198.18.7.1"_s};
    for (int n = 1; n <= 254; ++n)
        if (u"198.18.5.%1"_s.arg(n) != SubnetLab::silentAddress())
            expected << u"198.18.5.%1"_s.arg(n);
    EXPECT_EQ(listLines(pingHostsEdit), expected);
    EXPECT_EQ(storedValue(u"Ping Devices"_s), expected.join(ListSeparator));
}

// Pressing the running sweep's button again, or Escape in the active window, stops the sweep
// within a moment: the list keeps what was found, in the window and in the file, the console
// says so in one line, and both buttons are back as before the sweep. Escape without a sweep
// does nothing.
TEST_F(DiscoverButtonsTest, ItsButtonAgainOrEscapeStopsTheSweep)
{
    if (!enterLab(SubnetLab::Rest::Silent))
        GTEST_SKIP() << m_skip.toStdString();
    writeSettings({u"[Settings]"_s, u"Ping Devices=198.18.7.1"_s});
    MainWindow& f = createForm();
    showForm();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    auto* discoverUnitsButton = control<QPushButton>(f, "discoverUnitsButton");
    auto* discoverHostsButton = control<QPushButton>(f, "discoverHostsButton");
    auto* pingHostsEdit = control<QPlainTextEdit>(f, "pingHostsEdit");
    const auto stopLines = [&] { return f.console().plainLines().filter(u"> Search stopped."_s); };
    // One address at a time: the silent lab then takes 25 s, time enough to stop the sweep.
    f.discovery().setPacing(EchoPacing{1, std::chrono::microseconds(0)});

    const struct
    {
        const char* name;
        std::function<void()> stop;
    } ways[] = {
        {"its button again", [&] { QTest::mouseClick(discoverHostsButton, Qt::LeftButton); }},
        {"Escape", [&] { QTest::keyClick(&f, Qt::Key_Escape); }},
    };
    QStringList kept{u"198.18.7.1"_s};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        QTest::mouseClick(discoverHostsButton, Qt::LeftButton);
        ASSERT_TRUE(f.discovery().sweeping());
        // The sender's own address and the first two test hosts; the silent rest of the
        // subnet would take 20 s more.
        const QStringList found =
            kept + QStringList{SubnetLab::senderAddress(), SubnetLab::hostAddress(0),
                               SubnetLab::hostAddress(1)};
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return beginsWith(listLines(pingHostsEdit), found); }, 20000));
        const qsizetype linesBefore = stopLines().size();

        QElapsedTimer stopping;
        stopping.start();
        way.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return discoverUnitsButton->isEnabled(); }, 10000));
        EXPECT_LT(stopping.elapsed(), 5000) << "generous: the sweep ends within a moment";
        EXPECT_FALSE(f.discovery().sweeping());
        EXPECT_TRUE(discoverHostsButton->isEnabled());
        EXPECT_EQ(discoverUnitsButton->text(), idleCaption);
        EXPECT_EQ(discoverHostsButton->text(), idleCaption);

        const QStringList lines = listLines(pingHostsEdit);
        EXPECT_TRUE(beginsWith(lines, found)) << lines.join(u' ').toStdString();
        EXPECT_EQ(storedValue(u"Ping Devices"_s), lines.join(ListSeparator));
        ASSERT_EQ(stopLines().size(), linesBefore + 1);
        EXPECT_TRUE(f.console().plainLines().last().endsWith(u"> Search stopped."_s));
        QTest::qWait(300);
        EXPECT_EQ(listLines(pingHostsEdit), lines) << "nothing is appended after the stop";
        kept = lines;
    }

    const qsizetype linesBefore = stopLines().size();
    QTest::keyClick(&f, Qt::Key_Escape);
    QTest::qWait(100);
    EXPECT_EQ(stopLines().size(), linesBefore);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(discoverUnitsButton->isEnabled() && discoverHostsButton->isEnabled());
}

TEST_F(DiscoverButtonsTest, ClosingOrResettingDuringASweepEndsItAtOnce)
{
    if (!enterLab(SubnetLab::Rest::Silent))
        GTEST_SKIP() << m_skip.toStdString();
    // Up to .8 (3%): the sender's own address (.10), which answers, comes right after.
    const auto startSweep = [&] {
        MainWindow& f = createForm();
        showForm();
        // One address at a time: the silent lab then takes 25 s, time enough to act during it.
        f.discovery().setPacing(EchoPacing{1, std::chrono::microseconds(0)});
        QTest::mouseClick(control<QPushButton>(f, "discoverHostsButton"), Qt::LeftButton);
        return QTest::qWaitFor(
            [&] {
                return control<QPushButton>(f, "discoverHostsButton")->text() == u"Scanning (3%)"_s;
            },
            10000);
    };

    // Closing: the window goes within a moment, not after the sweep's 25 seconds.
    ASSERT_TRUE(startSweep());
    QElapsedTimer closing;
    closing.start();
    destroyForm();
    EXPECT_LT(closing.elapsed(), 5000) << "generous: the sweep ends within a moment";

    // Reset to Defaults: the settings file stays deleted, whatever the sweep found meanwhile.
    ASSERT_TRUE(startSweep());
    m_modals->answerNext(u"Yes"_s);
    QTimer::singleShot(0, &form(), [&] {
        QAction* reset = form().findChild<QAction*>(u"resetToDefaultsAction"_s);
        ASSERT_NE(reset, nullptr);
        reset->trigger();
    });
    QTest::qWait(600);
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    EXPECT_FALSE(settingsExist());
}

} // namespace
