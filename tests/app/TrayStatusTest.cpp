// What the notification-area icon tells, driven as the check cycle reports, on a test clock:
// the result of the last finished cycle, the alarm mark, and the due time of the next check,
// which the once-a-second ticks leave alone.
#include "app/TrayStatus.h"
#include "alarm/AlarmDispatch.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A cycle as the check cycle reports it: the countdown runs out, the air-conditioner check
// starts, the steps happen, and the cycle hands back to counting with a fresh countdown.
enum class Step
{
    AcAlarm,
    PingAlarm,
    Stopped
};

void runCycle(TrayStatus& status, const std::vector<Step>& steps, int interval = 600)
{
    status.countdownChanged(0);
    status.manualCheckEnabledChanged(false);
    status.cycleStarted();
    for (Step step : steps) {
        if (step == Step::AcAlarm)
            status.alarmRaised(AlarmKind::AirConditioner);
        else if (step == Step::PingAlarm)
            status.alarmRaised(AlarmKind::Ping);
        else
            status.checkStopped();
    }
    status.countdownChanged(interval);
    status.manualCheckEnabledChanged(true);
}

QStringList lines(const TrayStatus& status)
{
    return status.toolTip().split(u'\n');
}

// A local time on an ordinary day.
qint64 localMs(int hour, int minute, int second, int day = 3)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute, second)).toMSecsSinceEpoch();
}

class TrayStatusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_status.setClock([this] { return m_now; });
        m_status.setProductName(u"Tocsinel"_s);
    }

    qint64 m_now = localMs(14, 22, 5);
    TrayStatus m_status;
};

TEST_F(TrayStatusTest, LastResultAndMarkFollowEachFinishedCycle)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<Step>> cycles;
        QString resultLine;
        bool mark;
    };
    const Case cases[] = {
        {"no cycle yet", {}, u"No check yet"_s, false},
        {"a clean cycle", {{}}, u"Last check: all fine"_s, false},
        {"air conditioner", {{Step::AcAlarm}}, u"Last check: Air Conditioner ALARM!"_s, true},
        {"ping", {{Step::PingAlarm}}, u"Last check: Ping ALARM!"_s, true},
        {"both",
         {{Step::AcAlarm, Step::PingAlarm}},
         u"Last check: Air Conditioner and Ping ALARM!"_s,
         true},
        {"a checker stopped", {{Step::Stopped}}, u"Last check: stopped by an error"_s, false},
        {"an alarm beats a stop",
         {{Step::Stopped, Step::PingAlarm}},
         u"Last check: Ping ALARM!"_s,
         true},
        {"alarm, then clean", {{Step::AcAlarm}, {}}, u"Last check: all fine"_s, false},
        {"clean, then alarm", {{}, {Step::PingAlarm}}, u"Last check: Ping ALARM!"_s, true},
        {"only the last cycle counts",
         {{Step::AcAlarm}, {Step::PingAlarm}},
         u"Last check: Ping ALARM!"_s,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrayStatus status;
        status.setProductName(u"Tocsinel"_s);
        QSignalSpy marks(&status, &TrayStatus::alarmChanged);
        bool previousMark = false;
        int markChanges = 0;
        for (const auto& cycle : c.cycles) {
            runCycle(status, cycle);
            markChanges += status.alarm() != previousMark;
            previousMark = status.alarm();
        }
        ASSERT_GE(lines(status).size(), 2);
        EXPECT_EQ(lines(status)[0], u"Tocsinel"_s);
        EXPECT_EQ(lines(status)[1], c.resultLine);
        EXPECT_EQ(status.alarm(), c.mark);
        // The mark is announced when it comes or goes, never when it stays.
        EXPECT_EQ(marks.count(), markChanges);
        if (!marks.isEmpty()) {
            EXPECT_EQ(marks.last().at(0).toBool(), c.mark);
        }
    }
}

// While a cycle runs the previous result stands and the tool tip says the check is on; the
// new result comes when the cycle hands back, after any dialling.
TEST_F(TrayStatusTest, ARunningCycleKeepsThePreviousResultUntilItHandsBack)
{
    runCycle(m_status, {});
    m_status.countdownChanged(0);
    EXPECT_EQ(lines(m_status),
              (QStringList{u"Tocsinel"_s, u"Last check: all fine"_s, u"Checking now"_s}));
    m_status.manualCheckEnabledChanged(false);
    m_status.cycleStarted();
    m_status.alarmRaised(AlarmKind::AirConditioner);
    // The dialer's run ends with the countdown re-armed before Manual Check comes back.
    m_status.countdownChanged(600);
    EXPECT_EQ(lines(m_status)[1], u"Last check: all fine"_s);
    EXPECT_EQ(lines(m_status)[2], u"Checking now"_s);
    EXPECT_FALSE(m_status.alarm());
    m_now += 1000;
    m_status.manualCheckEnabledChanged(true);
    EXPECT_EQ(lines(m_status)[1], u"Last check: Air Conditioner ALARM!"_s);
    EXPECT_EQ(lines(m_status)[2], u"Next check at 14:32:05"_s);
    EXPECT_TRUE(m_status.alarm());
}

TEST_F(TrayStatusTest, DueTimeIsFixedWhenArmedAndTicksDoNotChangeTheText)
{
    QSignalSpy texts(&m_status, &TrayStatus::toolTipChanged);
    m_status.countdownChanged(600);
    EXPECT_EQ(lines(m_status),
              (QStringList{u"Tocsinel"_s, u"No check yet"_s, u"Next check at 14:32:05"_s}));
    ASSERT_EQ(texts.count(), 1);

    // Ticks a little early or late keep the due time and send nothing.
    for (int seconds = 599, late = 0; seconds > 500; --seconds, late = (late + 37) % 900) {
        m_now = localMs(14, 22, 5) + (600 - seconds) * 1000 + late;
        m_status.countdownChanged(seconds);
    }
    EXPECT_EQ(texts.count(), 1);

    // The machine slept for a minute: the countdown is behind the clock, so the due time moves.
    m_now = localMs(14, 22, 5) + 100'000 + 60'000;
    m_status.countdownChanged(500);
    EXPECT_EQ(lines(m_status)[2], u"Next check at 14:33:05"_s);
    EXPECT_EQ(texts.count(), 2);

    // A new interval takes effect at once.
    m_status.countdownChanged(10);
    EXPECT_EQ(lines(m_status)[2], u"Next check at 14:24:55"_s);
    EXPECT_EQ(texts.count(), 3);
}

// Hidden in the notification area the countdown says nothing until the window is shown again;
// the seconds it then shows agree with the due time, which stays.
TEST_F(TrayStatusTest, CountdownShownAgainAfterAGapKeepsTheDueTime)
{
    QSignalSpy texts(&m_status, &TrayStatus::toolTipChanged);
    m_status.countdownChanged(600);
    m_now += 412'300;
    m_status.countdownChanged(188);
    m_now += 1000;
    m_status.countdownChanged(187);
    EXPECT_EQ(lines(m_status)[2], u"Next check at 14:32:05"_s);
    EXPECT_EQ(texts.count(), 1);
}

TEST_F(TrayStatusTest, DueTimeOnAnotherDayCarriesItsDate)
{
    m_now = localMs(23, 58, 0);
    m_status.countdownChanged(600);
    EXPECT_EQ(lines(m_status)[2], u"Next check at 2024-05-04 00:08:00"_s);
}

// Before the cycle is followed there is no due time; a product name is the first line.
TEST_F(TrayStatusTest, WithoutACountdownTheToolTipHasNoDueLine)
{
    EXPECT_EQ(m_status.toolTip(), u"Tocsinel\nNo check yet"_s);
    m_status.setProductName(u"Other Name"_s);
    EXPECT_EQ(m_status.toolTip(), u"Other Name\nNo check yet"_s);
}

} // namespace
