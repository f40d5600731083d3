// The main window's two "Discover Local Devices" buttons over a /24 of test hosts: what the
// buttons show during and after a sweep, the list growing in the window and in settings.ini,
// and a sweep that is running when the program ends.

#include "app/AppFormTest.h"
#include "support/SubnetLab.h"

#include "app/TAppForm.h"
#include "discovery/Discovery.h"
#include "discovery/LocalIPAddress.h"
#include "settings/ListCodec.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString IdleCaption = u"Discover Local Devices"_s;

class DiscoverButtonsTest : public AppFormTest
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
        if (const QString address = LocalIPAddress(); address != SubnetLab::senderAddress()) {
            m_skip = u"this machine's host name resolves to "_s + address;
            return false;
        }
        return true;
    }

    void TearDown() override
    {
        AppFormTest::TearDown();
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
    TAppForm& f = createForm();
    showForm();
    auto* button1 = control<QPushButton>(f, "Button1");
    auto* button2 = control<QPushButton>(f, "Button2");
    auto* memo3 = control<QPlainTextEdit>(f, "Memo3");
    EXPECT_EQ(button2->text(), IdleCaption);

    QTest::mouseClick(button2, Qt::LeftButton);
    EXPECT_EQ(button2->text(), u"Scanning"_s);
    EXPECT_EQ(button1->text(), IdleCaption);
    EXPECT_FALSE(button1->isEnabled());
    EXPECT_FALSE(button2->isEnabled());
    // A click on the disabled other button starts nothing.
    QTest::mouseClick(button1, Qt::LeftButton);
    EXPECT_EQ(f.discovery().ScanMode(), 2);

    ASSERT_TRUE(QTest::qWaitFor([&] { return button2->text().startsWith(u"Scanning ("_s); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return button2->isEnabled(); }, 60000));
    EXPECT_TRUE(button1->isEnabled());
    EXPECT_EQ(button2->text(), IdleCaption);

    QStringList expected{u"198.18.7.1"_s};
    for (int n = 1; n <= 254; ++n)
        if (u"198.18.5.%1"_s.arg(n) != SubnetLab::silentAddress())
            expected << u"198.18.5.%1"_s.arg(n);
    EXPECT_EQ(listLines(memo3), expected);
    EXPECT_EQ(storedValue(u"Ping Devices"_s), expected.join(ListSeparator));
}

TEST_F(DiscoverButtonsTest, ClosingOrResettingDuringASweepEndsItAtOnce)
{
    if (!enterLab(SubnetLab::Rest::Silent))
        GTEST_SKIP() << m_skip.toStdString();
    // Up to .8 (3%): the sender's own address (.10), which answers, comes right after.
    const auto startSweep = [&] {
        TAppForm& f = createForm();
        showForm();
        QTest::mouseClick(control<QPushButton>(f, "Button2"), Qt::LeftButton);
        return QTest::qWaitFor(
            [&] { return control<QPushButton>(f, "Button2")->text() == u"Scanning (3%)"_s; },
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
        QAction* reset = form().findChild<QAction*>(u"ResettoDefaults1"_s);
        ASSERT_NE(reset, nullptr);
        reset->trigger();
    });
    QTest::qWait(600);
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    EXPECT_FALSE(settingsExist());
}

} // namespace
