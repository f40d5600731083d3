// The ping check, run as part of real cycles inside network namespaces that the test makes:
// loopback addresses answer, the addresses of the silent namespace never do, and nothing
// can leave the namespaces (not even a name lookup).
#include "monitor/MonitorRig.h"
#include "support/ConsoleText.h"
#include "support/LoopbackHttpServer.h"
#include "support/NetnsLab.h"

#include "alarm/ModemDialer.h"
#include "monitor/CheckCycle.h"
#include "monitor/Monitor.h"
#include "settings/MonitorSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

#include <optional>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using ::testing::ElementsAreArray;

namespace {

class PingCheckTest : public ::testing::Test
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

NetnsLab* PingCheckTest::s_lab = nullptr;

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

class PingLines : public PingCheckTest, public ::testing::WithParamInterface<PingCase>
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
        // Blanks before the host name are skipped; the console shows the line as typed.
        PingCase{"LeadingBlanksSkippedBeforeTheHostName",
                 {u" 198.18.2.2"_s, u"  127.0.0.1 core switch"_s, u"\t127.0.0.2"_s},
                 u"1"_s,
                 {u">  198.18.2.2 failed!"_s, u">   127.0.0.1 core switch works."_s,
                  u"> \t127.0.0.2 works."_s, Alarm, Posted},
                 1},
        // A line without a host never pings this machine.
        PingCase{"LineWithoutAHostFails",
                 {u"!"_s, u"! \t"_s},
                 u"1"_s,
                 {u"> ! failed!"_s, u"> ! \t failed!"_s},
                 0},
        // The empty label makes the name unusable before any query could be sent.
        PingCase{"UnresolvableNameFailsLikeASilentHost",
                 {u"no..such.host.invalid"_s},
                 u"1"_s,
                 {u"> no..such.host.invalid failed!"_s, Alarm, Posted},
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

// What a check leaves behind, without the time stamps.
struct CheckRecord
{
    QStringList console;  // coloured runs
    QStringList logAdded; // messages of the console lines the snapshot appended to log.txt
    int restores = 0;     // main window restored by an alarm
    int scriptCalls = 0;  // posts to the alarm script
    qint64 elapsedMs = 0;

    bool operator==(const CheckRecord& other) const
    {
        return console == other.console && logAdded == other.logAdded &&
               restores == other.restores && scriptCalls == other.scriptCalls;
    }
};

void PrintTo(const CheckRecord& record, std::ostream* out)
{
    *out << "console " << ::testing::PrintToString(record.console) << ", log "
         << ::testing::PrintToString(record.logAdded) << ", restores " << record.restores
         << ", script calls " << record.scriptCalls;
}

struct ParallelCase
{
    const char* name;
    QStringList hosts;
    QString retry;
    QString wait;
    int silentAttempts; // attempts that wait out the whole time-out, one host after the other
};

void PrintTo(const ParallelCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParallelPingCheck : public PingCheckTest
{
protected:
    CheckRecord runCheck(bool parallel)
    {
        rig().cycle().setParallelPing(parallel);
        const QStringList logBefore = rig().logFileLines();
        const int restoresBefore = rig().outputs().restoreCount();
        const int callsBefore = scriptCalls();
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(rig().runCycle());
        CheckRecord record;
        record.elapsedMs = clock.elapsed();
        record.console = colouredConsole(rig().console());
        // The count lines that each snapshot writes first number the cycles.
        for (const QString& line : rig().logFileLines().mid(logBefore.size()))
            if (!line.startsWith(u"Log Count: "_s))
                record.logAdded << messageOf(line);
        record.restores = rig().outputs().restoreCount() - restoresBefore;
        record.scriptCalls = scriptCalls() - callsBefore;
        return record;
    }
};

class ParallelPing : public ParallelPingCheck, public ::testing::WithParamInterface<ParallelCase>
{
};

// The all-hosts-at-once check leaves exactly what the one-after-the-other check leaves: the
// console lines in list order with their colours, the log, the alarm; and it waits out the
// silent hosts' time-outs together, one round at a time.
TEST_P(ParallelPing, SameLinesLogAndAlarmInAboutOneRoundsTime)
{
    const ParallelCase& c = GetParam();
    rig().set(SettingId::PingDevices, c.hosts);
    rig().set(SettingId::Retry, c.retry);
    rig().set(SettingId::Wait, c.wait);

    const CheckRecord sequential = runCheck(false);
    const CheckRecord parallel = runCheck(true);

    EXPECT_EQ(parallel, sequential);
    EXPECT_FALSE(sequential.console.isEmpty() && !c.hosts.join(QString()).trimmed().isEmpty());
    // Time-out 1 s: the silent attempts of a round end together.
    const int rounds = std::max(1, c.retry.toInt());
    const qint64 waitMs = c.wait.toLongLong() * 1000;
    EXPECT_GE(sequential.elapsedMs, c.silentAttempts * 1000);
    if (c.silentAttempts > rounds) {
        EXPECT_LT(parallel.elapsedMs, rounds * (1000 + waitMs) + 1500)
            << "sequential took " << sequential.elapsedMs << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ParallelPing,
    ::testing::Values(
        ParallelCase{"EmptyList", {u"  "_s, QString()}, u"1"_s, u"0"_s, 0},
        ParallelCase{"AnsweringWithCommentsAndBlanks",
                     {u"127.0.0.1"_s, u"127.0.0.2 core switch"_s, QString(), u"\t"_s,
                      u"!127.0.0.3 watch only"_s, u"198.18.1.2 router"_s, u"127.0.0.1"_s},
                     u"3"_s,
                     u"1"_s,
                     0},
        ParallelCase{"SilentWatchOnlyAndUnresolvedAmongAnswering",
                     {u"198.18.2.2 rack A"_s, u"127.0.0.1"_s, u"!198.18.2.3 spare"_s,
                      u"no..such.host.invalid"_s, u"   "_s, u"198.18.1.2"_s,
                      u"!no..such.host.invalid again"_s},
                     u"2"_s,
                     u"0"_s,
                     4},
        ParallelCase{"OnlyWatchOnlySilentHostsNoAlarm",
                     {u"!198.18.2.2"_s, u"!198.18.2.3 b"_s, u"!198.18.2.2 again"_s},
                     u"1"_s,
                     u"0"_s,
                     3},
        ParallelCase{"SilentHostsOneAlarm",
                     {u"198.18.2.2 a"_s, u"198.18.2.3 b"_s, u"127.0.0.1"_s, u"198.18.2.2 c"_s},
                     u"0"_s,
                     u"0"_s,
                     3}),
    [](const auto& info) { return std::string(info.param.name); });

// The wait before a retry comes between rounds: a round that is the last one is not followed
// by it (one after the other, each failed attempt still is).
TEST_F(ParallelPingCheck, NoWaitAfterTheLastRound)
{
    rig().set(SettingId::PingDevices, QStringList{u"198.18.2.2 rack A"_s, u"127.0.0.1"_s});
    rig().set(SettingId::Retry, u"1"_s);
    rig().set(SettingId::Wait, u"4"_s);

    const CheckRecord parallel = runCheck(true);

    EXPECT_THAT(parallel.console,
                ElementsAreArray({u"{R}> 198.18.2.2 rack A failed!"_s, u"{L}> 127.0.0.1 works."_s,
                                  u"{R}> Ping ALARM!"_s, u"{L}> Script successfully post."_s}));
    // One round of a 1 s time-out; with the wait after it, 5 s.
    EXPECT_GE(parallel.elapsedMs, 1000);
    EXPECT_LT(parallel.elapsedMs, 3500);
}

struct PacingCase
{
    const char* name;
    QString interval; // "Ping Interval (ms)"
    int hosts;        // answering loopback hosts
    qint64 atLeastMs; // the sends alone take this long
    qint64 belowMs;   // and the check less than this
};

void PrintTo(const PacingCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParallelPingPacing : public ParallelPingCheck,
                           public ::testing::WithParamInterface<PacingCase>
{
};

// All at once, the echo requests leave "Ping Interval (ms)" apart, kept within 0..1000 ms; the
// console is the same as without pacing.
TEST_P(ParallelPingPacing, RequestsLeaveTheIntervalApart)
{
    const PacingCase& c = GetParam();
    QStringList hosts;
    QStringList expected;
    for (int i = 1; i <= c.hosts; ++i) {
        hosts << u"127.0.0.%1 host %1"_s.arg(i);
        expected << u"{L}> 127.0.0.%1 host %1 works."_s.arg(i);
    }
    rig().set(SettingId::PingDevices, hosts);
    rig().set(SettingId::PingInterval, c.interval);

    const CheckRecord parallel = runCheck(true);

    EXPECT_THAT(parallel.console, ElementsAreArray(expected));
    EXPECT_GE(parallel.elapsedMs, c.atLeastMs);
    EXPECT_LT(parallel.elapsedMs, c.belowMs);
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, ParallelPingPacing,
    ::testing::Values(PacingCase{"FiveIntervalsOf200ms", u"200"_s, 6, 1000, 60000},
                      // 5000 ms counts as 1000 ms: one interval between two hosts.
                      PacingCase{"AboveTheRangeCountsAsASecond", u"5000"_s, 2, 1000, 4500}),
    [](const auto& info) { return std::string(info.param.name); });

// One host after the other, an answering host costs one hand-over to the user-interface
// thread (its console line together with the reading of the next host), not one per reading
// and one per line.
TEST_F(PingCheckTest, OneHandOverPerAnsweringHost)
{
    class Counter : public QObject
    {
    public:
        int calls = 0;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MetaCall)
                ++calls;
            return false;
        }
    };
    const auto handOvers = [&](int count) {
        QStringList hosts;
        for (int i = 1; i <= count; ++i)
            hosts << u"127.0.0.%1"_s.arg(i);
        rig().set(SettingId::PingDevices, hosts);
        Counter counter;
        QCoreApplication::instance()->installEventFilter(&counter);
        EXPECT_TRUE(rig().runCycle());
        QCoreApplication::instance()->removeEventFilter(&counter);
        EXPECT_EQ(consoleMessages(rig().console()).size(), count);
        return counter.calls;
    };
    const int few = handOvers(10);
    const int many = handOvers(40);
    // Was five per host: the list, the retry count, the line, the time-out, the console line.
    EXPECT_LE(many - few, 45) << "hand-overs for 10 hosts: " << few << ", for 40: " << many;
}

// While it lives, the threads that the calling thread starts have no CAP_NET_RAW (the sender's
// namespace allows no ping sockets either), so they get no ICMP socket at all.
class WithoutRawSockets
{
public:
    WithoutRawSockets() { m_dropped = NetnsLab::dropRawSocketCapability(); }
    ~WithoutRawSockets()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (m_dropped && ::syscall(SYS_capget, &header, data) == 0) {
            data[CAP_TO_INDEX(CAP_NET_RAW)].effective |= CAP_TO_MASK(CAP_NET_RAW);
            ::syscall(SYS_capset, &header, data);
        }
    }
    WithoutRawSockets(const WithoutRawSockets&) = delete;
    WithoutRawSockets& operator=(const WithoutRawSockets&) = delete;
    bool dropped() const { return m_dropped; }

private:
    bool m_dropped = false;
};

// Without ICMP access the all-hosts-at-once check says why once, before the first host line,
// and then shows the host lines as the one-after-the-other check does.
TEST_F(ParallelPingCheck, WithoutIcmpAccessSameExplanationAndLines)
{
    rig().set(SettingId::PingDevices,
              QStringList{u"127.0.0.1"_s, u"  "_s, u"127.0.0.2 second host"_s, u"!127.0.0.3"_s});
    rig().set(SettingId::Retry, u"2"_s);
    WithoutRawSockets noIcmp;
    ASSERT_TRUE(noIcmp.dropped());

    const CheckRecord sequential = runCheck(false);
    const CheckRecord parallel = runCheck(true);

    EXPECT_EQ(parallel, sequential);
    ASSERT_EQ(parallel.console.size(), 9);
    EXPECT_THAT(parallel.console[0].toStdString(),
                ::testing::StartsWith("{R}> Ping not permitted: "));
    EXPECT_EQ(parallel.console.filter(u"not permitted"_s).size(), 1);
    EXPECT_EQ(parallel.console[1], u"{R}> 127.0.0.1 failed!"_s);
    EXPECT_EQ(parallel.restores, 1);
}

struct KeyCase
{
    const char* name;
    std::optional<QString> line; // the key's line in settings.ini, if any
    bool on;
};

void PrintTo(const KeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParallelPingKey : public ::testing::TestWithParam<KeyCase>
{
};

// "Parallel Ping" is read from settings.ini at start: "1" turns it on, anything else or no key
// leaves it off, and only a change of the setting itself (the window's check box) writes it.
TEST_P(ParallelPingKey, ReadAtStartAndNeverWritten)
{
    const KeyCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"logs"_s));
    QByteArray bytes = "\xEF\xBB\xBF[Settings]\r\nCheck Interval=600\r\n";
    if (c.line)
        bytes += c.line->toUtf8() + "\r\n";
    const QString settingsPath = dir.filePath(u"settings.ini"_s);
    {
        QFile file(settingsPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    AlarmOutputsRecorder outputs;
    {
        Monitor monitor({dir.filePath(u"tocsinel"_s), dir.path() + u'/', dir.path() + u"/logs/"_s},
                        outputs);
        EXPECT_EQ(monitor.cycle().parallelPing(), c.on);
        monitor.settings().setText(SettingId::Retry, u"2"_s); // a write of the settings file
    }
    QFile file(settingsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    EXPECT_EQ(after.toLower().count("parallel ping"), c.line ? 1 : 0);
    EXPECT_TRUE(after.contains("Retry=2\r\n"));
    if (c.line) {
        EXPECT_TRUE(after.contains(c.line->toUtf8() + "\r\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, ParallelPingKey,
                         ::testing::Values(KeyCase{"NoKey", std::nullopt, false},
                                           KeyCase{"One", u"Parallel Ping=1"_s, true},
                                           KeyCase{"OneAmongBlanks", u"Parallel Ping= 1 "_s, true},
                                           KeyCase{"OtherCase", u"parallel ping=1"_s, true},
                                           KeyCase{"Zero", u"Parallel Ping=0"_s, false},
                                           KeyCase{"Empty", u"Parallel Ping="_s, false},
                                           KeyCase{"True", u"Parallel Ping=True"_s, false},
                                           KeyCase{"Two", u"Parallel Ping=2"_s, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PingCheckTest, HostAnsweringOnlyTheSecondAttemptRaisesNoAlarm)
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

TEST_F(PingCheckTest, ClosingDuringAnEchoWaitEndsTheWorkerWithoutTouchingAnything)
{
    rig().set(SettingId::PingDevices, QStringList{u"127.0.0.1"_s, u"198.18.2.2"_s});
    rig().set(SettingId::Timeout, u"5"_s);
    rig().cycle().startManualCheck();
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
