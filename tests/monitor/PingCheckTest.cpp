// The ping check, run as part of real cycles inside network namespaces that the test makes:
// loopback addresses answer, the addresses of the silent namespace never do, and nothing
// can leave the namespaces (not even a name lookup).
#include "monitor/MonitorRig.h"
#include "support/ConsoleText.h"
#include "support/LoopbackHttpServer.h"
#include "support/NetnsLab.h"

#include "alarm/ModemDialer.h"
#include "monitor/CheckCycle.h"

#include <QElapsedTimer>
#include <QTest>

#include <gmock/gmock.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using ::testing::ElementsAreArray;

namespace {

class PingCheck : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_lab = new NetnsLab(u"mon"_s); }
    static void TearDownTestSuite()
    {
        delete s_lab;
        s_lab = nullptr;
    }

    void SetUp() override
    {
        if (!s_lab->failure().isEmpty())
            GTEST_SKIP() << "no network namespaces for silent hosts ("
                         << s_lab->failure().toStdString() << "); run as root";
        m_inside.emplace(*s_lab);
        ASSERT_TRUE(m_inside->entered());
        // Made inside the sender namespace, like everything the test starts from here on.
        m_script.emplace([](const httplib::Request&, httplib::Response& response) {
            response.set_content("OK", "text/plain");
        });
        m_rig.emplace();
        m_rig->set(SettingId::AlarmScript, m_script->url(u"/alarm.php"_s));
    }

    void TearDown() override
    {
        m_rig.reset();
        m_script.reset();
        m_inside.reset();
    }

    MonitorRig& rig() { return *m_rig; }
    int scriptCalls() const { return int(m_script->requests().size()); }
    std::vector<LoopbackHttpServer::Request> scriptRequests() const { return m_script->requests(); }

    static NetnsLab* s_lab;

private:
    std::optional<NetnsLab::Inside> m_inside;
    std::optional<LoopbackHttpServer> m_script;
    std::optional<MonitorRig> m_rig;
};

NetnsLab* PingCheck::s_lab = nullptr;

struct PingCase
{
    const char* name;
    QStringList hosts;
    QString retry;
    QStringList messages; // the console after the check
    int scriptCalls;
};

void PrintTo(const PingCase& c, std::ostream* out)
{
    *out << c.name;
}

class PingLines : public PingCheck, public ::testing::WithParamInterface<PingCase>
{
};

TEST_P(PingLines, ShowEveryAttemptAsTypedAndAlarmOnlyForWatchedHosts)
{
    const PingCase& c = GetParam();
    rig().set(SettingId::PingDevices, c.hosts);
    rig().set(SettingId::Retry, c.retry);

    ASSERT_TRUE(rig().runCycle());

    EXPECT_THAT(consoleMessages(rig().console()), ElementsAreArray(c.messages));
    EXPECT_EQ(rig().outputs().restoreCount(), c.scriptCalls);
    ASSERT_EQ(scriptCalls(), c.scriptCalls);
    if (c.scriptCalls > 0) {
        EXPECT_EQ(scriptRequests()[0].params.find("problem")->second, "ping");
    }
    // The snapshot holds the whole check.
    EXPECT_THAT(rig().logFileLines(),
                ElementsAreArray(QStringList{u"Log Count: 1"_s, u"Log Count: 2"_s} +
                                 rig().console().plainLines()));
}

const QString Alarm = u"> Ping ALARM!"_s;
const QString Posted = u"> Script successfully post."_s;

INSTANTIATE_TEST_SUITE_P(
    Hosts, PingLines,
    ::testing::Values(
        PingCase{"AnsweringHostsShownAsTyped",
                 {u"127.0.0.1"_s, u"127.0.0.2 core switch"_s, u"!127.0.0.3 watch only"_s},
                 u"1"_s,
                 {u"> 127.0.0.1 works."_s, u"> 127.0.0.2 core switch works."_s,
                  u"> !127.0.0.3 watch only works."_s},
                 0},
        PingCase{"BlankLinesSkipped",
                 {QString(), u"127.0.0.1"_s, u"   "_s, u"\t"_s, u"127.0.0.4 last"_s},
                 u"1"_s,
                 {u"> 127.0.0.1 works."_s, u"> 127.0.0.4 last works."_s},
                 0},
        PingCase{
            "AnsweringHostIsNotTriedAgain", {u"127.0.0.1"_s}, u"3"_s, {u"> 127.0.0.1 works."_s}, 0},
        PingCase{"WatchOnlySilentHostNeverAlarms",
                 {u"!198.18.2.2 spare link"_s},
                 u"3"_s,
                 {u"> !198.18.2.2 spare link failed!"_s, u"> !198.18.2.2 spare link failed!"_s,
                  u"> !198.18.2.2 spare link failed!"_s},
                 0},
        PingCase{"Retry0IsOneAttempt",
                 {u"198.18.2.2"_s},
                 u"0"_s,
                 {u"> 198.18.2.2 failed!"_s, Alarm, Posted},
                 1},
        PingCase{"Retry1IsOneAttempt",
                 {u"198.18.2.2"_s},
                 u"1"_s,
                 {u"> 198.18.2.2 failed!"_s, Alarm, Posted},
                 1},
        PingCase{"Retry3IsThreeAttempts",
                 {u"198.18.2.2 uplink"_s},
                 u"3"_s,
                 {u"> 198.18.2.2 uplink failed!"_s, u"> 198.18.2.2 uplink failed!"_s,
                  u"> 198.18.2.2 uplink failed!"_s, Alarm, Posted},
                 1},
        PingCase{"TwoSilentHostsOneAlarm",
                 {u"198.18.2.2 rack A"_s, u"127.0.0.1"_s, u"198.18.2.3 rack B"_s},
                 u"1"_s,
                 {u"> 198.18.2.2 rack A failed!"_s, u"> 127.0.0.1 works."_s,
                  u"> 198.18.2.3 rack B failed!"_s, Alarm, Posted},
                 1},
        // The empty label makes the name unusable before any query could be sent.
        PingCase{"UnresolvableNameFailsLikeASilentHost",
                 {u"no..such.host.invalid"_s},
                 u"1"_s,
                 {u"> no..such.host.invalid failed!"_s, Alarm, Posted},
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PingCheck, HostAnsweringOnlyTheSecondAttemptRaisesNoAlarm)
{
    rig().set(SettingId::PingDevices, QStringList{u"198.18.2.2"_s});
    rig().set(SettingId::Retry, u"3"_s);
    // The line of the first failed attempt is written while the checker waits for it; the
    // host starts answering before the checker goes on to its second attempt.
    bool switched = false;
    QObject::connect(&rig().console(), &EventConsole::textAppended, &rig().console(),
                     [&](ConsoleColour, const QString& text, bool) {
                         if (!switched && text.endsWith(u" failed!"_s))
                             switched = s_lab->setSilentAnswers(true);
                     });

    const bool ran = rig().runCycle();
    s_lab->setSilentAnswers(false);

    ASSERT_TRUE(ran);
    ASSERT_TRUE(switched);
    EXPECT_THAT(consoleMessages(rig().console()),
                ElementsAreArray({u"> 198.18.2.2 failed!"_s, u"> 198.18.2.2 works."_s}));
    EXPECT_EQ(scriptCalls(), 0);
}

TEST_F(PingCheck, ClosingDuringAnEchoWaitEndsTheWorkerWithoutTouchingAnything)
{
    rig().set(SettingId::PingDevices, QStringList{u"127.0.0.1"_s, u"198.18.2.2"_s});
    rig().set(SettingId::Timeout, u"5"_s);
    rig().cycle().BitBtn1Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig().console().lineCount() == 1; }, 10000));
    // A few quick calls to this thread later the checker waits for the silent host's echo.
    QTest::qWait(500);
    const QStringList logged = rig().logFileLines();

    QElapsedTimer closing;
    closing.start();
    rig().destroyCycle();
    EXPECT_LT(closing.elapsed(), 2000) << "closing must not wait for the echo time-out";

    QCoreApplication::processEvents();
    EXPECT_THAT(consoleMessages(rig().console()), ElementsAreArray({u"> 127.0.0.1 works."_s}));
    EXPECT_EQ(rig().logFileLines(), logged);
}

} // namespace
