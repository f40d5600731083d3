// The mobile ID against a fake maker's service on loopback. The service speaks plain HTTP, so
// every request's https attempt fails in the handshake and its http attempt gets the answer.
#include "alarm/AlarmTestBench.h"
#include "net/RefusingPort.h"
#include "support/LoopbackHttpServer.h"

#include "alarm/MobileId.h"
#include "net/MakerService.h"

#include <gmock/gmock.h>

#include <QElapsedTimer>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

const std::string IdPath = AlarmIdPath.toStdString();

class MobileIdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bench.ok());
        m_bench.settings().setFlag(SettingId::Mobile, true);
    }

    // One request tick with this answer.
    void askWith(const std::string& body, int status = 200)
    {
        m_service.setAnswer(IdPath, body, status);
        ASSERT_TRUE(AlarmTestBench::askForMobileId(m_mobile));
    }

    std::size_t requestCount() const { return m_service.requestsTo(IdPath).size(); }

    AlarmTestBench m_bench;
    LoopbackHttpServer m_service;
    MobileId m_mobile{m_bench.settings(), m_service.hostAndPort()};
};

// Switching on asks at once (first period 1 ms) with an empty form and shows the ID.
TEST_F(MobileIdTest, SwitchOnAsksAtOnceAndShowsTheId)
{
    m_service.setAnswer(IdPath, "42\n");
    QStringList captions;
    QObject::connect(&m_mobile, &MobileId::captionChanged, &m_mobile,
                     [&](const QString& caption) { captions.append(caption); });
    m_mobile.followMobileSwitch(true);
    EXPECT_TRUE(m_mobile.timerActive());
    EXPECT_EQ(m_mobile.timerPeriod(), 1);
    ASSERT_TRUE(AlarmTestBench::waitUntil([&] { return !captions.isEmpty(); }, 15000));

    EXPECT_EQ(m_mobile.mobileId(), 42);
    EXPECT_THAT(captions, ::testing::ElementsAre(u"Enabled (ID: 42)"_s));
    EXPECT_EQ(m_mobile.caption(), u"Enabled (ID: 42)"_s);
    EXPECT_FALSE(m_mobile.timerActive()) << "no further request after an answer";
    const auto requests = m_service.requestsTo(IdPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "");
}

struct AnswerCase
{
    std::string body;
    int status;
    qint64 id;
    QString caption;
    bool retry;
};

// What each answer does: a whole number above 0 becomes the ID; 0 or below is no failure and
// shows the ID held so far (none here); anything else, a number beyond 32 bits or an error
// status over http, is a failure: no ID, caption "Enabled", a new request every 60 s.
TEST_F(MobileIdTest, AnswerTable)
{
    const AnswerCase cases[] = {
        {"42\n", 200, 42, u"Enabled (ID: 42)"_s, false},
        {" \t7\r\n", 200, 7, u"Enabled (ID: 7)"_s, false},
        {"2147483647", 200, 2147483647, u"Enabled (ID: 2147483647)"_s, false},
        {"0", 200, 0, u"Enabled (ID: 0)"_s, false},
        {"-3", 200, 0, u"Enabled (ID: 0)"_s, false},
        {"error", 200, 0, u"Enabled"_s, true},
        {"", 200, 0, u"Enabled"_s, true},
        {"4 2", 200, 0, u"Enabled"_s, true},
        {"2147483648", 200, 0, u"Enabled"_s, true},
        {"42", 500, 0, u"Enabled"_s, true},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.body + " status " + std::to_string(c.status));
        MobileId mobile(m_bench.settings(), m_service.hostAndPort());
        m_service.setAnswer(IdPath, c.body, c.status);
        ASSERT_TRUE(AlarmTestBench::askForMobileId(mobile));
        EXPECT_EQ(mobile.mobileId(), c.id);
        EXPECT_EQ(mobile.caption(), c.caption);
        EXPECT_EQ(mobile.timerActive(), c.retry);
        EXPECT_EQ(mobile.timerPeriod(), c.retry ? 60000 : 1);
    }
}

// Nothing listening on either scheme counts as a failure, like an answer that is no number.
TEST_F(MobileIdTest, NoServiceAtAllRetriesEveryMinute)
{
    RefusingPort nowhere;
    MobileId mobile(m_bench.settings(), nowhere.hostAndPort());
    ASSERT_TRUE(AlarmTestBench::askForMobileId(mobile));
    EXPECT_EQ(mobile.mobileId(), 0);
    EXPECT_EQ(mobile.caption(), u"Enabled"_s);
    EXPECT_TRUE(mobile.timerActive());
    EXPECT_EQ(mobile.timerPeriod(), 60000);
}

// An answer of 0 or below keeps the ID held so far; a failure drops it.
TEST_F(MobileIdTest, NonPositiveAnswerKeepsHeldIdFailureDropsIt)
{
    askWith("42");
    for (const std::string answer : {"-1", "0"}) {
        askWith(answer);
        EXPECT_EQ(m_mobile.mobileId(), 42) << answer;
        EXPECT_EQ(m_mobile.caption(), u"Enabled (ID: 42)"_s) << answer;
        EXPECT_FALSE(m_mobile.timerActive()) << answer;
    }
    askWith("error");
    EXPECT_EQ(m_mobile.mobileId(), 0);
    EXPECT_EQ(m_mobile.caption(), u"Enabled"_s);
    EXPECT_EQ(m_mobile.timerPeriod(), 60000);
}

// Switching off drops the ID at once; a tick that still comes finds the switch off and asks
// nothing.
TEST_F(MobileIdTest, SwitchingOffDropsTheId)
{
    askWith("42");
    ASSERT_EQ(m_mobile.mobileId(), 42);
    m_bench.settings().setFlag(SettingId::Mobile, false);
    m_mobile.followMobileSwitch(false);
    EXPECT_EQ(m_mobile.mobileId(), 0);
    EXPECT_EQ(m_mobile.caption(), u"Enabled"_s);

    m_mobile.askForMobileId();
    EXPECT_FALSE(m_mobile.requestRunning());
    EXPECT_EQ(requestCount(), 1u);
    EXPECT_EQ(m_mobile.caption(), u"Enabled"_s);
}

// Switching on again in a run where a request failed waits the 60 s period, not 1 ms.
TEST_F(MobileIdTest, SwitchingOnAgainAfterFailureWaitsTheMinute)
{
    askWith("error");
    m_bench.settings().setFlag(SettingId::Mobile, false);
    m_mobile.followMobileSwitch(false);
    m_service.setAnswer(IdPath, "42");
    m_bench.settings().setFlag(SettingId::Mobile, true);
    m_mobile.followMobileSwitch(true);
    EXPECT_TRUE(m_mobile.timerActive());
    EXPECT_EQ(m_mobile.timerPeriod(), 60000);
    AlarmTestBench::spin(300);
    EXPECT_EQ(requestCount(), 1u) << "the request came at once";
    EXPECT_EQ(m_mobile.mobileId(), 0);
}

// A slow service does not hold up the window: its timers keep running while the request waits
// for the answer, and the answer is taken when it comes.
TEST_F(MobileIdTest, SlowServiceLeavesTheWindowResponsive)
{
    m_bench.settings().setText(SettingId::Timeout, u"5"_s);
    m_service.setAnswer(IdPath, "42", 200, 1500);
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
    ticker.start();
    m_mobile.askForMobileId();
    EXPECT_TRUE(m_mobile.requestRunning());
    EXPECT_EQ(m_mobile.caption(), u"Enabled"_s);
    ASSERT_TRUE(AlarmTestBench::waitUntil([&] { return !m_mobile.requestRunning(); }, 15000));
    EXPECT_GE(ticks, 20) << "the user-interface thread was blocked by the request";
    EXPECT_EQ(m_mobile.mobileId(), 42);
    EXPECT_EQ(m_mobile.caption(), u"Enabled (ID: 42)"_s);
}

// An answer to a request made before the switch changed is void: switched off, the ID stays 0;
// switched off and on again, a new request is made and its answer counts.
TEST_F(MobileIdTest, AnswerToARequestFromBeforeASwitchChangeIsVoid)
{
    m_bench.settings().setText(SettingId::Timeout, u"5"_s);
    m_service.setAnswer(IdPath, "42", 200, 500);
    m_mobile.askForMobileId();
    m_bench.settings().setFlag(SettingId::Mobile, false);
    m_mobile.followMobileSwitch(false);
    ASSERT_TRUE(AlarmTestBench::waitUntil([&] { return !m_mobile.requestRunning(); }, 15000));
    EXPECT_EQ(m_mobile.mobileId(), 0);
    EXPECT_EQ(m_mobile.caption(), u"Enabled"_s);

    m_service.setAnswer(IdPath, "7", 200, 500);
    m_bench.settings().setFlag(SettingId::Mobile, true);
    m_mobile.followMobileSwitch(true);
    ASSERT_TRUE(AlarmTestBench::waitUntil([&] { return m_mobile.requestRunning(); }, 15000));
    m_bench.settings().setFlag(SettingId::Mobile, false);
    m_mobile.followMobileSwitch(false);
    m_bench.settings().setFlag(SettingId::Mobile, true);
    m_mobile.followMobileSwitch(true);
    ASSERT_TRUE(AlarmTestBench::waitUntil([&] { return m_mobile.mobileId() == 7; }, 15000));
    EXPECT_EQ(m_mobile.caption(), u"Enabled (ID: 7)"_s);
    EXPECT_EQ(requestCount(), 3u);
}

// The MobileId may go (the window closes) while its request is still on its way: the request
// is given up at once, and its answer goes nowhere.
TEST_F(MobileIdTest, GoingAwayDuringARequestIsSafeAndPrompt)
{
    m_bench.settings().setText(SettingId::Timeout, u"5"_s);
    m_service.setAnswer(IdPath, "42", 200, 3000);
    QElapsedTimer going;
    {
        MobileId mobile(m_bench.settings(), m_service.hostAndPort());
        mobile.askForMobileId();
        ASSERT_TRUE(AlarmTestBench::waitUntil([&] { return requestCount() == 1; }, 15000));
        going.start();
    }
    EXPECT_LT(going.elapsed(), 2000) << "the request's answer was waited for";
    AlarmTestBench::spin(200);
}

} // namespace
