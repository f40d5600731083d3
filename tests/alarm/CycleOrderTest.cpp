// Whole check cycles with the dialer: a fake air-conditioner unit, a fake alarm script and a
// fake maker's service on loopback, a pseudo-terminal as the modem, and ping hosts: 127.0.0.1
// and an address that has no route. The test process runs in a network namespace of its own,
// so that address fails at once and nothing leaves the machine. Timers are let run before every
// call a checker makes on the user-interface thread, so a dialer tick that came too early would
// show in the snapshot, the script's message or the mobile record.
#include "alarm/AlarmTestBench.h"
#include "alarm/PtyModem.h"
#include "net/RefusingPort.h"
#include "support/AlarmOutputsRecorder.h"
#include "support/ConsoleText.h"
#include "support/LoopbackHttpServer.h"
#include "support/NetnsLab.h"
#include "support/UnitPageText.h"

#include "alarm/AlarmDispatch.h"
#include "alarm/MobileId.h"
#include "alarm/ModemDialer.h"
#include "base/UiBridge.h"
#include "monitor/CheckCycle.h"
#include "net/MakerService.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <gmock/gmock.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const std::string IdPath = AlarmIdPath.toStdString();
const std::string SavePath = AlarmSavePath.toStdString();
const std::string ScriptPath = "/script";
// Documentation address: no route inside the namespace, so every echo request fails locally.
const QString NoRouteHost = u"192.0.2.1"_s;

// Lets timers run before every call a checker makes on the user-interface thread, as a busy
// window would: a dialer tick that the order allows between two calls then really comes there.
class TimersBetweenCalls : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

bool TimersBetweenCalls::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MetaCall) {
        QThread::msleep(3);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    return QObject::eventFilter(watched, event);
}

// The console lines a form carried in its "message" field.
QStringList sentLines(const LoopbackHttpServer::Request& request)
{
    const auto found = request.params.find("message");
    return found == request.params.end() ? QStringList{u"<no field>"_s}
                                         : messagesOfText(QString::fromStdString(found->second));
}

// The arming itself, step by step: the alarm arms the dialer but never starts it, however long
// the event loop runs; the first tick comes only once the checker has done its last reading of
// the console (the snapshot, or for a ping check the mobile record's console text).
class ArmingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_bench.ok());
        MonitorSettings& s = m_bench.settings();
        s.setFlag(SettingId::Dial, true);
        s.setText(SettingId::CallDuration, u"0"_s);
        s.setLines(SettingId::AcDialNumbers, {u"111"_s});
        s.setLines(SettingId::PingDialNumbers, {u"333"_s});
        m_service.setAnswer(IdPath, "42");
        m_service.setAnswer(SavePath, "OK");
        QObject::connect(&m_dialer, &ModemDialer::runEnded, &m_context,
                         [this](int dialList) { m_handOvers.append(dialList); });
    }

    // The alarm's lines and the dialer's first ones: nothing of the run before it starts.
    void expectArmedNotStarted(int dialList, const QStringList& messages)
    {
        AlarmTestBench::spin(200);
        EXPECT_EQ(m_bench.messages(), messages);
        EXPECT_EQ(m_dialer.DialList(), dialList);
        EXPECT_EQ(m_dialer.DialIndex(), 0);
        EXPECT_TRUE(m_dialer.busy());
        EXPECT_THAT(m_handOvers, IsEmpty());
    }

    AlarmTestBench m_bench;
    AlarmOutputsRecorder m_outputs;
    LoopbackHttpServer m_service;
    MobileId m_mobile{m_bench.settings(), m_service.hostAndPort()};
    QObject m_context;
    UiBridge m_ui{&m_context};
    ModemDialer m_dialer{m_bench.settings(), m_bench.console()};
    AlarmDispatch m_dispatch{m_ui,     m_bench.settings(), m_bench.console(),   m_outputs,
                             m_dialer, m_mobile,           m_bench.dataFolder()};
    QList<int> m_handOvers;
};

TEST_F(ArmingTest, AirConditionerAlarmWaitsForTheSnapshot)
{
    EXPECT_TRUE(m_dispatch.dispatchAlarm(AlarmKind::AirConditioner, true));
    expectArmedNotStarted(1, {u"> Air Conditioner ALARM!"_s});

    m_dialer.startArmed();
    ASSERT_TRUE(AlarmTestBench::waitUntil([&] { return !m_handOvers.isEmpty(); }, 5000));
    EXPECT_THAT(m_handOvers, ElementsAre(1));
    EXPECT_TRUE(m_bench.messages().contains(u"> Dialing 111..."_s));
}

TEST_F(ArmingTest, PingAlarmWaitsForTheMobileRecordsReading)
{
    m_bench.settings().setFlag(SettingId::Mobile, true);
    ASSERT_TRUE(AlarmTestBench::askForMobileId(m_mobile));
    ASSERT_EQ(m_mobile.mobileId(), 42);
    EXPECT_TRUE(m_dispatch.dispatchAlarm(AlarmKind::Ping, false));
    expectArmedNotStarted(2, {u"> Ping ALARM!"_s});

    // The ping checker's report after the record's reading starts the run (see the cycle).
    std::size_t recordsWhenRead = 99;
    m_dispatch.sendMobileRecord([&] {
        recordsWhenRead = m_service.requestsTo(SavePath).size();
        m_dialer.startArmed();
    });
    EXPECT_EQ(recordsWhenRead, 0u) << "called back after the reading, before the request";
    const auto records = m_service.requestsTo(SavePath);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(sentLines(records[0]), QStringList{u"> Ping ALARM!"_s});
    ASSERT_TRUE(AlarmTestBench::waitUntil([&] { return !m_handOvers.isEmpty(); }, 5000));
    EXPECT_THAT(m_handOvers, ElementsAre(2));
}

// Without a mobile ID the record reads nothing and sends nothing: it calls back at once, and
// the alarm alone never starts the run.
TEST_F(ArmingTest, PingAlarmWithoutMobileIdCallsBackAtOnce)
{
    EXPECT_TRUE(m_dispatch.dispatchAlarm(AlarmKind::Ping, false));
    int calls = 0;
    m_dispatch.sendMobileRecord([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    expectArmedNotStarted(2, {u"> Ping ALARM!"_s});
    EXPECT_THAT(m_service.requestsTo(SavePath), IsEmpty());
}

class CycleOrderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_network = NetnsLab::Isolated::enter(); }

    void SetUp() override
    {
        if (!s_network.isEmpty())
            GTEST_SKIP() << "no network namespace of our own: " << s_network.toStdString();
        ASSERT_TRUE(m_bench.ok());
        ASSERT_TRUE(m_modem.failure().isEmpty()) << m_modem.failure().toStdString();
        m_unit = std::make_unique<LoopbackHttpServer>();
        m_service = std::make_unique<LoopbackHttpServer>();
        m_service->setAnswer(IdPath, "42");
        m_service->setAnswer(SavePath, "OK");
        m_service->setAnswer(ScriptPath, "OK");
        m_unit->setAnswer("/", UnitPageText::text("Unit On", "30.5"));
        m_mobile = std::make_unique<MobileId>(m_bench.settings(), m_service->hostAndPort());
        m_cycle = std::make_unique<CheckCycle>(m_bench.settings(), m_bench.console(), m_bench.log(),
                                               m_outputs, *m_mobile, m_bench.dataFolder(),
                                               m_bench.programFile());

        MonitorSettings& s = m_bench.settings();
        s.setText(SettingId::AlarmScript, m_service->url(QString::fromStdString(ScriptPath)));
        s.setLines(SettingId::AcDevices, {m_unit->hostAndPort()});
        s.setText(SettingId::AlarmTemperature, u"26"_s);
        s.setText(SettingId::ModemPort, m_modem.slavePath());
        s.setText(SettingId::CallDuration, u"1"_s);
        s.setFlag(SettingId::Dial, true);
        s.setText(SettingId::CheckInterval, u"600"_s);

        m_cycle->installEventFilter(&m_timersBetweenCalls);

        // The port's descriptors at every console line, and at each "> Dial Ended.".
        QObject::connect(&m_bench.console(), &EventConsole::textAppended, m_cycle.get(),
                         [this](ConsoleColour, const QString& text, bool) {
                             const int open = m_modem.othersOpen();
                             m_mostOpen = std::max(m_mostOpen, open);
                             if (text.endsWith(u"> Dial Ended."_s))
                                 m_openAtEnd.append(open);
                         });
    }

    void TearDown() override
    {
        if (m_cycle)
            m_cycle->shutdown();
    }

    void holdMobileId()
    {
        m_bench.settings().setFlag(SettingId::Mobile, true);
        ASSERT_TRUE(AlarmTestBench::askForMobileId(*m_mobile));
        ASSERT_EQ(m_mobile->mobileId(), 42);
    }

    // Manual Check, then waits until the cycle is back to counting.
    void runCycle()
    {
        ASSERT_TRUE(m_cycle->manualCheckEnabled());
        m_cycle->startManualCheck();
        ASSERT_TRUE(AlarmTestBench::waitUntil(
            [&] { return !m_cycle->cycleRunning() && m_cycle->workersRunning() == 0; }, 60000))
            << "the cycle never handed back to counting";
        EXPECT_TRUE(m_cycle->countdownRunning());
        EXPECT_TRUE(m_cycle->manualCheckEnabled());
        EXPECT_GE(m_cycle->countdown(), 598);
    }

    inline static QString s_network;
    TimersBetweenCalls m_timersBetweenCalls;
    AlarmTestBench m_bench;
    PtyModem m_modem;
    AlarmOutputsRecorder m_outputs;
    std::unique_ptr<LoopbackHttpServer> m_unit;
    std::unique_ptr<LoopbackHttpServer> m_service;
    std::unique_ptr<MobileId> m_mobile;
    std::unique_ptr<CheckCycle> m_cycle;
    int m_mostOpen = 0;
    QList<int> m_openAtEnd;
};

class CycleOrderWithMobileTest : public CycleOrderTest, public ::testing::WithParamInterface<bool>
{
};

// Both alarms in one cycle: the air-conditioner alarm and its dial run, then the ping check and
// its alarm, then the ping dial run, then counting again. No "> Dialing " line reaches the
// snapshot, the script call or the mobile record of the check that armed the run.
TEST_P(CycleOrderWithMobileTest, BothAlarmsAndTheirRunsInOrder)
{
    const bool mobile = GetParam();
    if (mobile)
        holdMobileId();
    MonitorSettings& s = m_bench.settings();
    s.setLines(SettingId::AcDialNumbers, {u"111"_s, u"222"_s});
    s.setLines(SettingId::PingDialNumbers, {u"333"_s});
    s.setLines(SettingId::PingDevices, {u"127.0.0.1"_s, NoRouteHost});
    ASSERT_NO_FATAL_FAILURE(runCycle());

    const QString unit = m_unit->hostAndPort();
    const QStringList airCheck = {
        u"> "_s + unit + u" Status: Unit On"_s,
        u"> "_s + unit + u" Temperature: 30.5"_s,
        u"> Air Conditioner ALARM!"_s,
        u"> Script successfully sent."_s,
    };
    const QStringList airRun = {u"> Dialing 111..."_s, u"> Dialing 222..."_s, u"> Dial Ended."_s};
    const QStringList pingCheck = {u"> 127.0.0.1 works."_s, u"> "_s + NoRouteHost + u" failed!"_s,
                                   u"> Ping ALARM!"_s, u"> Script successfully post."_s};
    const QStringList pingRun = {u"> Dialing 333..."_s, u"> Dial Ended."_s};
    EXPECT_EQ(m_bench.messages(), airCheck + airRun + pingCheck + pingRun);

    const QList<QStringList> snapshots = m_bench.logSnapshots();
    ASSERT_EQ(snapshots.size(), 2);
    EXPECT_EQ(snapshots[0], airCheck);
    EXPECT_EQ(snapshots[1], airCheck + airRun + pingCheck);

    const auto scripts = m_service->requestsTo(ScriptPath);
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].params.find("problem")->second, "ac");
    EXPECT_EQ(sentLines(scripts[0]), airCheck.mid(0, 3));
    EXPECT_EQ(scripts[1].params.find("problem")->second, "ping");
    EXPECT_EQ(sentLines(scripts[1]), airCheck + airRun + pingCheck.mid(0, 3));

    const auto records = m_service->requestsTo(SavePath);
    if (mobile) {
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(sentLines(records[0]), airCheck + airRun + pingCheck);
    } else {
        EXPECT_THAT(records, IsEmpty());
    }

    const QByteArray expectedBytes = "ATDT 111\r\nATH\r\nATDT 222\r\nATH\r\nATDT 333\r\nATH\r\n";
    EXPECT_EQ(m_modem.read(expectedBytes.size()), expectedBytes);
    EXPECT_EQ(m_modem.readRest(), QByteArray());
    EXPECT_EQ(m_mostOpen, 1) << "the port was opened twice at once";
    EXPECT_THAT(m_openAtEnd, ElementsAre(0, 0)) << "each run closes the port before its end line";
    EXPECT_EQ(m_cycle->dialer().DialList(), 2);
    EXPECT_EQ(m_outputs.restoreCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(MobileRecord, CycleOrderWithMobileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithMobileId")
                                               : std::string("WithoutMobileId");
                         });

struct NoRunCase
{
    const char* name;
    std::function<void(MonitorSettings&, const QString& refusingUnit)> setUp;
    std::function<QStringList(const QString& unit)> messages;
    int dialList; // as the dialer keeps it afterwards: 0 when it was never armed
};

class CycleNoRunTest : public CycleOrderTest, public ::testing::WithParamInterface<NoRunCase>
{
};

// Alarms that call no number: the cycle goes on at once to the next step and back to counting,
// with no dial line, no byte to the modem and the port never open. A long call duration makes
// a run that should not be there hold the cycle past the wait.
TEST_P(CycleNoRunTest, AlarmWithoutRunGoesOnAtOnce)
{
    RefusingPort refusing;
    MonitorSettings& s = m_bench.settings();
    s.setText(SettingId::CallDuration, u"3600"_s);
    s.setLines(SettingId::AcDialNumbers, {u"111"_s});
    s.setLines(SettingId::PingDialNumbers, {u"333"_s});
    GetParam().setUp(s, refusing.hostAndPort());
    ASSERT_NO_FATAL_FAILURE(runCycle());

    const QString unit = s.lines(SettingId::AcDevices).value(0);
    EXPECT_EQ(m_bench.messages(), GetParam().messages(unit));
    EXPECT_EQ(m_cycle->dialer().DialList(), GetParam().dialList);
    EXPECT_EQ(m_modem.readRest(), QByteArray());
    EXPECT_EQ(m_mostOpen, 0);
}

const QStringList AirAlarm = {u"> Air Conditioner ALARM!"_s, u"> Script successfully sent."_s};
const QStringList PingAlarm = {u"> "_s + NoRouteHost + u" failed!"_s, u"> Ping ALARM!"_s,
                               u"> Script successfully post."_s};

INSTANTIATE_TEST_SUITE_P(
    Alarms, CycleNoRunTest,
    ::testing::Values(
        // Only a unit that cannot be read: an alarm, but no temperature above the limit.
        NoRunCase{"UnreadableUnitOnly",
                  [](MonitorSettings& s, const QString& refusing) {
                      s.setLines(SettingId::AcDevices, {refusing});
                      s.setLines(SettingId::PingDevices, {u"127.0.0.1"_s});
                  },
                  [](const QString& unit) {
                      return QStringList{u"> "_s + unit + u" Status: Connection Error"_s,
                                         u"> "_s + unit + u" Temperature: Connection Error"_s} +
                             AirAlarm + QStringList{u"> 127.0.0.1 works."_s};
                  },
                  0},
        NoRunCase{"BlankAirConditionerDialList",
                  [](MonitorSettings& s, const QString&) {
                      s.setLines(SettingId::AcDialNumbers, {u""_s, u" \t"_s});
                      s.setLines(SettingId::PingDevices, {u"127.0.0.1"_s});
                  },
                  [](const QString& unit) {
                      return QStringList{u"> "_s + unit + u" Status: Unit On"_s,
                                         u"> "_s + unit + u" Temperature: 30.5"_s} +
                             AirAlarm + QStringList{u"> 127.0.0.1 works."_s};
                  },
                  0},
        NoRunCase{"PingAlarmWithDiallingOff",
                  [](MonitorSettings& s, const QString&) {
                      s.setLines(SettingId::AcDevices, {});
                      s.setLines(SettingId::PingDevices, {NoRouteHost});
                      s.setFlag(SettingId::Dial, false);
                  },
                  [](const QString&) { return PingAlarm; }, 2},
        NoRunCase{"BlankPingDialList",
                  [](MonitorSettings& s, const QString&) {
                      s.setLines(SettingId::AcDevices, {});
                      s.setLines(SettingId::PingDevices, {NoRouteHost});
                      s.setLines(SettingId::PingDialNumbers, {u"  "_s});
                  },
                  [](const QString&) { return PingAlarm; }, 0}),
    [](const ::testing::TestParamInfo<NoRunCase>& info) { return std::string(info.param.name); });

} // namespace
