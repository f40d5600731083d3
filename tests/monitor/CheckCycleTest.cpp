// The check cycle: the countdown, Manual Check, one cycle at a time, the hand-overs from
// the air-conditioner check through both alarms to the ping check, the periodic restart,
// and closing while a check runs.
#include "monitor/MonitorRig.h"
#include "net/RawTcpServer.h"
#include "net/RefusingPort.h"
#include "support/ConsoleText.h"
#include "support/FakeUnit.h"
#include "support/LoopbackHttpServer.h"

#include "alarm/ModemDialer.h"
#include "monitor/CheckCycle.h"
#include "settings/MonitorSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

#include <future>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Each countdownChanged emission is one recorded argument list. Its first argument is the shown
// value, and the values are collected in emission order.
QList<int> countdownValues(const QSignalSpy& spy)
{
    QList<int> values;
    for (const QList<QVariant>& arguments : spy)
        values.append(arguments.at(0).toInt());
    return values;
}

class CheckCycleTest : public ::testing::Test
{
protected:
    // Each test builds its own rig, so settings made in one test never reach another.
    MonitorRig rig;
};

TEST_F(CheckCycleTest, CountdownTicksDownAndStartsTheCycleAtZero)
{
    rig.set(SettingId::CheckInterval, u"10"_s);
    rig.cycle().followCheckInterval();
    // The spy is made after arming, so the first value, 10, is not recorded and the list starts at
    // 9.
    QSignalSpy shown(&rig.cycle(), &CheckCycle::countdownChanged);

    // Ticks are called directly instead of waited for, so this test does not depend on the timer.
    for (int i = 0; i < 9; ++i)
        rig.cycle().onCountdownTick();
    EXPECT_EQ(countdownValues(shown), QList<int>({9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_FALSE(rig.cycle().cycleRunning());
    EXPECT_TRUE(rig.cycle().countdownRunning());

    // The tenth tick takes 10 to 0 and starts the cycle within the same call.
    rig.cycle().onCountdownTick();
    EXPECT_EQ(rig.cycle().countdown(), 0);
    EXPECT_TRUE(rig.cycle().cycleRunning());
    EXPECT_FALSE(rig.cycle().countdownRunning()) << "the countdown stands still during a cycle";

    // After both checks of the cycle, the countdown is re-armed from the interval and runs again;
    // the cycle took two snapshots.
    ASSERT_TRUE(rig.waitForRearm());
    EXPECT_EQ(rig.cycle().countdown(), 10);
    EXPECT_TRUE(rig.cycle().countdownRunning());
    EXPECT_EQ(rig.log().snapshotCount(), 2);
}

// The countdown runs to a deadline: its seconds are said each second only while they are
// shown, brought up to date when shown again, and the check starts on time either way.
TEST_F(CheckCycleTest, CountdownSaysItsSecondsOnlyWhileShownAndStartsOnTime)
{
    rig.set(SettingId::CheckInterval, u"10"_s);
    // Made before arming, unlike the test above, so the first shown 10 is recorded too.
    QSignalSpy shown(&rig.cycle(), &CheckCycle::countdownChanged);
    QSignalSpy started(&rig.cycle(), &CheckCycle::cycleStarted);
    QElapsedTimer sinceArmed;
    sinceArmed.start();
    rig.cycle().followCheckInterval();
    rig.cycle().setSecondsShown(true);

    // Waits up to 10 s on the real timer for the countdown to reach 8, about two seconds after
    // arming.
    ASSERT_TRUE(QTest::qWaitFor([&] { return countdownValues(shown).contains(8); }, 10000));
    EXPECT_EQ(countdownValues(shown).mid(0, 3), QList<int>({10, 9, 8}));

    rig.cycle().setSecondsShown(false);
    const qsizetype said = shown.size();
    // 1500 ms spans at least one whole second boundary, so a tick would have been said if hiding
    // did not stop it.
    QTest::qWait(1500);
    EXPECT_EQ(shown.size(), said) << "nothing while hidden";
    rig.cycle().setSecondsShown(true);
    // Showing again emits exactly one value, the current second, and not the values that were
    // missed.
    ASSERT_EQ(shown.size(), said + 1) << "brought up to date when shown";
    const int now = countdownValues(shown).constLast();
    EXPECT_EQ(now, rig.cycle().countdown());
    // 8 was seen and 1.5 s have passed since, so at most 6.5 s remain and the shown value can be
    // no higher than 7.
    EXPECT_LE(now, 7);
    rig.cycle().setSecondsShown(false);

    ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() == 1; }, 30000));
    // With a 10 s interval, the cycle may start no more than 10 ms before the deadline.
    EXPECT_GE(sinceArmed.elapsed(), 9990) << "never early";
    EXPECT_EQ(countdownValues(shown).constLast(), 0);
    // While hidden, the only further emission is the 0 at the start of the cycle, on top of the
    // one from showing again.
    EXPECT_EQ(shown.size(), said + 2);
    ASSERT_TRUE(rig.waitForRearm());
}

TEST_F(CheckCycleTest, IntervalFieldSetsTheCountdownToAtLeastTen)
{
    // Values under 10, negative numbers, non-numeric text and empty text all give the minimum of
    // 10; larger numbers are used as they are.
    const std::pair<QString, int> cases[] = {{u"600"_s, 600}, {u"30"_s, 30}, {u"10"_s, 10},
                                             {u"5"_s, 10},    {u"-3"_s, 10}, {u"soon"_s, 10},
                                             {QString(), 10}};
    for (const auto& [text, seconds] : cases) {
        rig.set(SettingId::CheckInterval, text);
        // Each call re-arms from the current text, so the cases need no reset between them.
        rig.cycle().followCheckInterval();
        EXPECT_EQ(rig.cycle().countdown(), seconds) << text.toStdString();
        EXPECT_TRUE(rig.cycle().countdownRunning());
    }
}

TEST_F(CheckCycleTest, ManualCheckShowsZeroAndStartsTheCycleAtOnce)
{
    QSignalSpy shown(&rig.cycle(), &CheckCycle::countdownChanged);
    QSignalSpy manual(&rig.cycle(), &CheckCycle::manualCheckEnabledChanged);

    ASSERT_TRUE(rig.runCycle());

    // Manual Check first shows 0. The next value comes from the re-arm, and it is 600 here because
    // this test sets no interval.
    EXPECT_EQ(countdownValues(shown).value(0), 0);
    EXPECT_EQ(countdownValues(shown).value(1), 600) << "re-armed from the interval";
    // The button is disabled when the check starts and enabled again at the re-arm, two emissions
    // in all.
    ASSERT_EQ(manual.size(), 2);
    EXPECT_FALSE(manual.at(0).at(0).toBool());
    EXPECT_TRUE(manual.at(1).at(0).toBool());
}

TEST_F(CheckCycleTest, NothingStartsASecondCycleWhileOneRuns)
{
    // The unit holds its first answer until the test lets it go.
    std::promise<void> release;
    // Shared so the copy captured by the observer can wait on it while the test thread keeps the
    // promise.
    std::shared_future<void> released = release.get_future().share();
    FakeUnit unit(FakeUnit::reading("Unit On", "23.5"));
    // The observer runs for each request and blocks it until release, or for 30 s at most, which
    // keeps the first cycle's check busy.
    unit.setObserver([released](int) { released.wait_for(30s); });
    rig.set(SettingId::AcDevices, QStringList{unit.address()});
    // A 20 s time-out outlasts the test's hold on the request, so the check sees a slow answer,
    // not a failure.
    rig.set(SettingId::Timeout, u"20"_s);
    QSignalSpy finished(&rig.cycle(), &CheckCycle::checkFinished);

    rig.cycle().startManualCheck();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unit.requestCount() == 1; }, 10000));
    EXPECT_FALSE(rig.cycle().manualCheckEnabled());

    // A new interval shows at once but does not start the countdown before the re-arm.
    rig.set(SettingId::CheckInterval, u"12"_s);
    rig.cycle().followCheckInterval();
    EXPECT_EQ(rig.cycle().countdown(), 12);
    EXPECT_FALSE(rig.cycle().countdownRunning());
    // Twenty ticks would take a 12 s countdown past zero, yet none of them may start a cycle while
    // one is running.
    for (int i = 0; i < 20; ++i)
        rig.cycle().onCountdownTick();
    // A second Manual Check during the cycle is ignored; the worker count of one shows that no new
    // check began.
    rig.cycle().startManualCheck();
    EXPECT_EQ(rig.cycle().workersRunning(), 1);

    // Lets the held request finish, which ends the first cycle.
    release.set_value();
    ASSERT_TRUE(rig.waitForRearm());

    EXPECT_EQ(unit.requestCount(), 2) << "one cycle only";
    // checkFinished fires once per check: the air-conditioner check, then the ping check.
    EXPECT_EQ(finished.size(), 2) << "one air-conditioner and one ping check";
    EXPECT_EQ(rig.log().snapshotCount(), 2);
    // The re-arm uses the 12 that was set while the cycle ran.
    EXPECT_EQ(rig.cycle().countdown(), 12);
    EXPECT_TRUE(rig.cycle().countdownRunning());
    EXPECT_TRUE(rig.cycle().manualCheckEnabled());
}

TEST_F(CheckCycleTest, EmptyListsLogTwoCountLinesPerCycle)
{
    ASSERT_TRUE(rig.runCycle());
    ASSERT_TRUE(rig.runCycle());

    EXPECT_THAT(rig.logFileLines(), ElementsAre(u"Log Count: 1"_s, u"Log Count: 2"_s,
                                                u"Log Count: 3"_s, u"Log Count: 4"_s));
}

TEST_F(CheckCycleTest, BothAlarmsInOneCycleCallTheScriptTwiceAirConditionerFirst)
{
    // Answers every request with OK; the test reads the recorded requests afterwards.
    LoopbackHttpServer script([](const httplib::Request&, httplib::Response& response) {
        response.set_content("OK", "text/plain");
    });
    // 30 is not the normal 23.5, so the air-conditioner alarm fires.
    FakeUnit unit(FakeUnit::reading("Unit On", "30"));
    rig.set(SettingId::AcDevices, QStringList{unit.address()});
    // Refused before any packet is sent: no privileges needed.
    rig.set(SettingId::PingDevices, QStringList{u"0.0.0.0"_s});
    rig.set(SettingId::AlarmScript, script.url(u"/alarm.php"_s));

    ASSERT_TRUE(rig.runCycle());

    const QString status = u"> "_s + unit.address() + u" Status: Unit On"_s;
    const QString temperature = u"> "_s + unit.address() + u" Temperature: 30"_s;
    EXPECT_THAT(consoleMessages(rig.console()),
                ElementsAre(status, temperature, u"> Air Conditioner ALARM!"_s,
                            u"> Script successfully sent."_s, u"> 0.0.0.0 failed!"_s,
                            u"> Ping ALARM!"_s, u"> Script successfully post."_s));
    // The script was posted to twice, once per alarm, in the order the checks ran.
    const auto posts = script.requests();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].params.find("problem")->second, "ac");
    EXPECT_EQ(posts[1].params.find("problem")->second, "ping");
    // Each message is the console as it was when the script was called.
    const QStringList plain = rig.console().plainLines();
    // The first message holds the console up to the air-conditioner alarm, three lines each ended
    // by CRLF; the second holds six lines, up to the ping alarm.
    EXPECT_EQ(QString::fromStdString(posts[0].params.find("message")->second),
              plain.mid(0, 3).join(u"\r\n"_s) + u"\r\n"_s);
    EXPECT_EQ(QString::fromStdString(posts[1].params.find("message")->second),
              plain.mid(0, 6).join(u"\r\n"_s) + u"\r\n"_s);
    // Both dial lists were armed in turn; the ping list last.
    EXPECT_EQ(rig.cycle().dialer().DialList(), 2);
    // Each alarm restores the outputs once, two restores in all.
    EXPECT_EQ(rig.outputs().restoreCount(), 2);
    // The first snapshot is taken after the script's reply line, so it has four lines; the second
    // holds the whole console.
    EXPECT_THAT(rig.logFileLines(),
                ElementsAreArray(QStringList{u"Log Count: 1"_s} + plain.mid(0, 4) +
                                 QStringList{u"Log Count: 2"_s} + plain));
}

// A checker that dies of an unexpected error (here the desktop fails under the alarm) ends
// its check with a red line that says why, the snapshot and the hand-over; the next cycle runs
// as usual.
TEST_F(CheckCycleTest, CheckerThatDiesOfAnErrorStillHandsOver)
{
    // Nothing answers here, so the check reports Connection Error and raises its alarm, which is
    // where the restore fails.
    RefusingPort unreachable;
    rig.set(SettingId::AcDevices, QStringList{unreachable.hostAndPort()});
    // Only the next restore fails, so the second cycle's alarm restores normally.
    rig.outputs().failNextRestore("the window is gone");

    ASSERT_TRUE(rig.runCycle());
    const QString status = u"> "_s + unreachable.hostAndPort() + u" Status: Connection Error"_s;
    const QString temperature =
        u"> "_s + unreachable.hostAndPort() + u" Temperature: Connection Error"_s;
    const QString stopped = u"> Air conditioner check stopped: the window is gone"_s;
    // In the failing cycle, the stopped line with the failure text takes the place of the alarm
    // line.
    EXPECT_THAT(consoleMessages(rig.console()), ElementsAre(status, temperature, stopped));
    // "{R}" marks a red line in the coloured console text.
    EXPECT_EQ(colouredConsole(rig.console()).last(), u"{R}"_s + stopped);
    EXPECT_EQ(rig.log().snapshotCount(), 2) << "both snapshots of the cycle were taken";

    ASSERT_TRUE(rig.runCycle());
    EXPECT_THAT(consoleMessages(rig.console()),
                ElementsAre(status, temperature, u"> Air Conditioner ALARM!"_s));
    // Two snapshots per cycle, so four after two cycles.
    EXPECT_EQ(rig.log().snapshotCount(), 4);
}

TEST_F(CheckCycleTest, AlarmSoundComesFromTheProgramFolderOnly)
{
    RefusingPort unreachable;
    rig.set(SettingId::AcDevices, QStringList{unreachable.hostAndPort()});
    rig.set(SettingId::Play, true);
    // Four bytes are enough for the file to exist; the test checks only which path is handed to
    // the outputs.
    const auto makeWav = [](const QString& path) {
        QFile wav(path);
        return wav.open(QIODevice::WriteOnly) && wav.write("RIFF") == 4;
    };
    ASSERT_TRUE(makeWav(rig.dataFolder() + u"alarm.wav"_s));

    ASSERT_TRUE(rig.runCycle());
    // One restore shows that the alarm ran even though no sound was played.
    EXPECT_EQ(rig.outputs().restoreCount(), 1);
    EXPECT_TRUE(rig.outputs().sounds().isEmpty()) << "an alarm.wav in DataFolder is not used";

    ASSERT_TRUE(makeWav(rig.programFolder() + u"/alarm.wav"_s));
    ASSERT_TRUE(rig.runCycle());
    // The sound path is the program folder's file, joined with "/".
    EXPECT_EQ(rig.outputs().sounds(), QStringList{rig.programFolder() + u"/alarm.wav"_s});
}

// Counts quit requests queued to the application and keeps them from quitting the test.
class QuitCatcher : public QObject
{
public:
    // An application filter sees events sent to every object, but eventFilter lets all of them
    // through except meta-call events for the application itself.
    QuitCatcher() { QCoreApplication::instance()->installEventFilter(this); }
    // Removed again so later tests in the same application are not filtered.
    ~QuitCatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Queued method calls reach their object as MetaCall events, so a quit queued to the
        // application arrives here.
        if (watched != QCoreApplication::instance() || event->type() != QEvent::MetaCall)
            return false;
        ++m_count;
        // Returning true swallows the event, so the counted quit never runs.
        return true;
    }

private:
    int m_count = 0;
};

TEST_F(CheckCycleTest, RestartRuleStartsAFreshCopyAfterTheTenthPingCheck)
{
    QuitCatcher quits;
    rig.set(SettingId::Restart, false);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(rig.runCycle());
    // Two cycles with the box unticked leave the count at zero.
    EXPECT_EQ(rig.cycle().RestartCount(), 0) << "not counted while the box is off";

    rig.set(SettingId::Restart, true);
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(rig.runCycle());
    // Delivers any queued quit to the catcher before it is counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.cycle().RestartCount(), 9);
    EXPECT_TRUE(rig.shell().started().isEmpty());
    EXPECT_EQ(quits.count(), 0);

    // The tenth counted ping check starts the program file with no arguments and queues exactly
    // one quit.
    ASSERT_TRUE(rig.runCycle());
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.cycle().RestartCount(), 10);
    ASSERT_EQ(rig.shell().started().size(), 1);
    EXPECT_EQ(rig.shell().started()[0].program, rig.programFile());
    EXPECT_TRUE(rig.shell().started()[0].arguments.isEmpty());
    EXPECT_EQ(quits.count(), 1);

    // Unticked, the count is kept; exactly the tenth check restarts.
    rig.set(SettingId::Restart, false);
    ASSERT_TRUE(rig.runCycle());
    EXPECT_EQ(rig.cycle().RestartCount(), 10);
    rig.set(SettingId::Restart, true);
    ASSERT_TRUE(rig.runCycle());
    QCoreApplication::processEvents();
    // Counting resumes at 11 and the restart is tied to exactly 10, so no second restart or quit
    // follows.
    EXPECT_EQ(rig.cycle().RestartCount(), 11);
    EXPECT_EQ(rig.shell().started().size(), 1);
    EXPECT_EQ(quits.count(), 1);
}

// Closing the program while a check runs: the worker is waiting after a failed attempt, or
// is inside a request that cannot be interrupted and returns only after the time-out.
enum class Busy
{
    // The worker waits between attempts after a 500 answer.
    RetryWait,
    // The worker is inside a request to a unit that never answers.
    UnitRequest,
    // The worker is inside the alarm script request to a peer that never answers.
    ScriptRequest
};

// Reuses the fixture's rig and adds the Busy parameter.
class Closing : public CheckCycleTest, public ::testing::WithParamInterface<Busy>
{
};

TEST_P(Closing, WhileACheckRunsEndsCleanlyWithoutLaterWrites)
{
    // All three peers are built in every case; the switch only picks which of them the settings
    // name.
    RefusingPort refusing;
    FakeUnit failing(FakeUnit::error(500));
    RawTcpServer silent(RawTcpServer::silent());
    const QString silentAddress = silent.url(QString()).mid(7);
    switch (GetParam()) {
    case Busy::RetryWait:
        rig.set(SettingId::AcDevices, QStringList{failing.address()});
        // Two retries with a 60 s wait keep the worker waiting long after the first failed
        // attempt.
        rig.set(SettingId::Retry, u"2"_s);
        rig.set(SettingId::Wait, u"60"_s);
        break;
    case Busy::UnitRequest:
        rig.set(SettingId::AcDevices, QStringList{silentAddress});
        // A 5 s time-out, so the request would last more than twice the 2 s closing limit.
        rig.set(SettingId::Timeout, u"5"_s);
        break;
    case Busy::ScriptRequest:
        // The refused unit raises the alarm, and the script URL points at the silent server, so
        // the worker hangs in the script call.
        rig.set(SettingId::AcDevices, QStringList{refusing.hostAndPort()});
        rig.set(SettingId::AlarmScript, silent.url(u"/alarm.php"_s));
        rig.set(SettingId::Timeout, u"5"_s);
        break;
    }

    rig.cycle().startManualCheck();
    // Waits up to 20 s for the worker to be inside its busy step: the first 500 answer for
    // RetryWait, the silent server's single connection otherwise.
    const bool busy = QTest::qWaitFor(
        [&] {
            // A failed attempt's line comes only after its wait.
            return GetParam() == Busy::RetryWait ? failing.requestCount() == 1
                                                 : silent.connectionCount() == 1;
        },
        20000);
    ASSERT_TRUE(busy);
    // Console and log as they stand just before closing; neither may change afterwards.
    const QStringList lines = rig.console().plainLines();
    const QStringList logged = rig.logFileLines();

    QElapsedTimer closing;
    closing.start();
    rig.destroyCycle();
    EXPECT_LT(closing.elapsed(), 2000) << "closing must not wait for the request";

    // The worker has ended with the cycle, without touching anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.console().plainLines(), lines);
    EXPECT_EQ(rig.logFileLines(), logged);
    // The interrupted cycle never reaches a snapshot.
    EXPECT_EQ(rig.log().snapshotCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Busy, Closing,
                         ::testing::Values(Busy::RetryWait, Busy::UnitRequest, Busy::ScriptRequest),
                         [](const auto& info) {
                             switch (info.param) {
                             case Busy::RetryWait:
                                 return std::string("RetryWait");
                             case Busy::UnitRequest:
                                 return std::string("UnitRequest");
                             case Busy::ScriptRequest:
                                 break;
                             }
                             return std::string("ScriptRequest");
                         });

} // namespace
