// The real tocsineld, started without a display against fake peers: fake air-conditioner units
// and silent servers on loopback, silent hosts in network namespaces of the test's own. It
// covers the --once summary and exit codes, the console on standard output against log.txt
// and against the core's own log, settings.ini never written, SIGHUP, SIGTERM during a wait,
// the restart in place, --test-mail against a real mail server, and the window program's --help
// and --version.
#include "DaemonProcess.h"

#include "metrics/HttpExchange.h"

#include "net/RawTcpServer.h"
#include "support/AlarmOutputsRecorder.h"
#include "support/ConsoleText.h"
#include "support/DeliveredMail.h"
#include "support/FakeUnit.h"
#include "support/FreePort.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackMailServer.h"
#include "support/NetnsLab.h"
#include "support/QtPrinters.h"

#include "monitor/UnwritableFolder.h"

#include "monitor/CheckCycle.h"
#include "monitor/Monitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The JOURNAL_STREAM variable that makes the service take "journal" for the journal's stream
// (empty when the file cannot be looked at).
QString journalStream(const QString& journal)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(journal).constData(), &status) != 0)
        return {};
    return u"JOURNAL_STREAM=%1:%2"_s.arg(qulonglong(status.st_dev)).arg(qulonglong(status.st_ino));
}

// A settings file as the window writes it: BOM, one section, CR LF after every line.
QByteArray settingsFile(const QStringList& lines)
{
    QByteArray bytes = "\xEF\xBB\xBF[Settings]\r\n";
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// Settings that reach nothing but the peers the test names: no alarm script, no dialling, no
// sound, one attempt without a wait; "lines" set keys of their own over these.
QStringList quietSettings(const QStringList& lines)
{
    QStringList settings = lines;
    for (const QString& line :
         {u"Timeout=1"_s, u"Retry=1"_s, u"Wait=0"_s, u"Alarm Script="_s, u"Dial=False"_s,
          u"Play=False"_s, u"Mobile=False"_s, u"Alarm Temperature=26"_s, u"AC Devices="_s,
          u"Ping Devices="_s, u"AC Dial Numbers="_s, u"Ping Dial Numbers="_s}) {
        const QString key = line.section(u'=', 0, 0) + u'=';
        if (std::none_of(lines.begin(), lines.end(),
                         [&](const QString& given) { return given.startsWith(key); }))
            settings << line;
    }
    return settings;
}

// "127.0.0.1:port" of a bare server's address.
QString hostAndPort(const RawTcpServer& server)
{
    return server.url().mid(7).chopped(1);
}

// log.txt with each console stamp replaced by "<stamp>": the format, without the times.
QByteArray withoutStamps(const QByteArray& log)
{
    QList<QByteArray> lines = log.split('\n');
    for (QByteArray& line : lines) {
        const QString text = QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
        const QString message = messageOf(text);
        if (!message.startsWith(u"<no stamp>"_s))
            line = "<stamp>" + message.toUtf8() + (line.endsWith('\r') ? "\r" : "");
    }
    return lines.join('\n');
}

// The targets of a process's open descriptors, by number, with the inode numbers of pipes and
// sockets left out.
QStringList openDescriptors(qint64 pid)
{
    QStringList names;
    const QString folder = u"/proc/%1/fd"_s.arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096] = {};
        const ssize_t n = ::readlink(QFile::encodeName(folder + u'/' + fd).constData(), target,
                                     sizeof target - 1);
        QString text = QString::fromLocal8Bit(target, n < 0 ? 0 : n);
        text.replace(QRegularExpression(u"\\[\\d+\\]"_s), u"[]"_s);
        names << fd + u" -> "_s + text;
    }
    names.sort();
    return names;
}

// The body of a scrape of 127.0.0.1:port/metrics; none when nothing answers there.
std::optional<std::string> scrapeMetrics(quint16 port)
{
    try {
        const HttpAnswer answer =
            httpExchange(MetricsAddress::loopback(port),
                         "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        return answer.status == 200 ? answer.body : "status " + std::to_string(answer.status);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// Holds a fake unit's answers from a given request on, so that a check stays in progress
// while the test looks at the service; released at the latest when it goes.
class UnitGate
{
public:
    explicit UnitGate(FakeUnit& unit)
    {
        unit.setObserver([this](int request) {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::seconds(60),
                               [&] { return request < m_holdFrom; });
        });
    }
    ~UnitGate() { holdFrom(std::numeric_limits<int>::max()); }
    UnitGate(const UnitGate&) = delete;
    UnitGate& operator=(const UnitGate&) = delete;

    /// Requests numbered "first" (from 0) and later wait until this is moved past them.
    void holdFrom(int first)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_holdFrom = first;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_holdFrom = std::numeric_limits<int>::max();
};

class DaemonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo(DaemonProcess::programFile()).isExecutable())
            GTEST_SKIP() << "TOCSINEL_DAEMON does not name the tocsineld program";
        ASSERT_TRUE(m_dir.isValid());
    }

    QString dataDir() const { return m_dir.filePath(u"data"_s); }
    QString settingsPath() const { return dataDir() + u"/settings.ini"_s; }
    QString logPath() const { return dataDir() + u"/logs/log.txt"_s; }
    void writeSettings(const QStringList& lines) const
    {
        QDir().mkpath(dataDir());
        writeBytes(settingsPath(), settingsFile(lines));
    }

    // Waits for READY and the check the service makes at start to hand back to counting.
    static bool waitForFirstCycle(DaemonProcess& daemon, int limitMs = 30000)
    {
        NotifyListener& notify = daemon.notifications();
        const int ready = notify.waitFor("READY=1", limitMs);
        const int checking = ready < 0 ? -1 : notify.waitFor("STATUS=Checking", limitMs, ready);
        return checking >= 0 &&
               notify.waitFor([](const QByteArray& m) { return m.startsWith("STATUS=Next check"); },
                              limitMs, checking + 1) >= 0;
    }

    // Starts a check with SIGUSR1 and waits until the cycle hands back to counting.
    static bool runCycle(DaemonProcess& daemon, int limitMs = 30000)
    {
        NotifyListener& notify = daemon.notifications();
        const int from = int(notify.messages().size());
        daemon.signal(SIGUSR1);
        const int checking = notify.waitFor("STATUS=Checking", limitMs, from);
        return checking >= 0 &&
               notify.waitFor([](const QByteArray& m) { return m.startsWith("STATUS=Next check"); },
                              limitMs, checking + 1) >= 0;
    }

    QTemporaryDir m_dir;
};

// --- --once --------------------------------------------------------------------------------

struct OnceCase
{
    const char* name;
    enum class Peer
    {
        None,
        CoolUnitAndLoopback, // a unit at 23.5 and 127.0.0.1
        LoopbackAndBareMark, // 127.0.0.1 and a line "!" without a host
        CoolUnit,            // a unit at 23.5
        WarmUnit,            // a unit at 30.5, an alarm script on loopback
        SilentHost,          // 127.0.0.1 and a silent host in a namespace
        SilentHostLongWait,  // the same with a 30 s echo time-out
        NoDataFolder,        // --data-dir below a regular file (--config names the settings)
        MistypedNumber,      // a cool unit, and an alarm temperature that is no number
        MissingFile,         // no settings file anywhere
        DamagedFile,         // a settings file that is not UTF-8
        NoPingPermission,    // 127.0.0.1, run where no ICMP socket is allowed
        NeverAnsweringUnit,  // a unit that accepts and stays silent, 30 s connection time-out
    } peer;
    QStringList arguments; // after --once --data-dir; "{settings}" is the settings file
    int exitCode;
    QString expected;     // a regular expression for the whole summary line
    int scriptPosts = -1; // the alarm script's posts; -1: not looked at
};

void PrintTo(const OnceCase& c, std::ostream* out)
{
    *out << c.name;
}

class OnceTest : public DaemonTest, public ::testing::WithParamInterface<OnceCase>
{
};

TEST_P(OnceTest, SummaryLineAndExitCode)
{
    const OnceCase& c = GetParam();
    using Peer = OnceCase::Peer;
    std::unique_ptr<NetnsLab> lab;
    std::unique_ptr<NetnsLab::Inside> inside;
    if (c.peer == Peer::SilentHost || c.peer == Peer::SilentHostLongWait) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for the network namespaces";
        lab = std::make_unique<NetnsLab>(u"daemononce"_s);
        if (!lab->failure().isEmpty())
            GTEST_SKIP() << "no network namespaces: " << lab->failure().toStdString();
        // The peers and the program live in the sender namespace.
        inside = std::make_unique<NetnsLab::Inside>(*lab);
        ASSERT_TRUE(inside->entered());
    }
    QStringList wrapper;
    if (c.peer == Peer::NoPingPermission) {
        const NetnsLab::Isolated::Command isolated =
            NetnsLab::Isolated::withoutIcmpAccess(u"-"_s, {});
        if (!isolated.failure.isEmpty())
            GTEST_SKIP() << isolated.failure.toStdString();
        wrapper = QStringList{isolated.program} +
                  isolated.arguments.mid(0, isolated.arguments.size() - 1);
    }
    const FakeUnit unit(FakeUnit::reading("Unit On", c.peer == Peer::WarmUnit ? "30.5" : "23.5"));
    const RawTcpServer mute(RawTcpServer::silent());
    LoopbackHttpServer script;
    script.setAnswer("/alarm", "OK");
    QStringList lines;
    switch (c.peer) {
    case Peer::CoolUnitAndLoopback:
        lines = {u"AC Devices="_s + unit.address(), u"Ping Devices=127.0.0.1 this machine"_s};
        break;
    case Peer::LoopbackAndBareMark:
        lines = {u"Ping Devices=127.0.0.1;!"_s};
        break;
    case Peer::CoolUnit:
        lines = {u"AC Devices="_s + unit.address()};
        break;
    case Peer::WarmUnit:
        lines = {u"AC Devices="_s + unit.address(), u"Alarm Script="_s + script.url(u"/alarm"_s),
                 u"Play=True"_s};
        break;
    case Peer::MistypedNumber:
        lines = {u"AC Devices="_s + unit.address(), u"Alarm Temperature=2O"_s};
        break;
    case Peer::SilentHost:
        lines = {u"Ping Devices=127.0.0.1;"_s + NetnsLab::silentAddress() + u" the silent one"_s};
        break;
    case Peer::SilentHostLongWait:
        lines = {u"Ping Devices=127.0.0.1;"_s + NetnsLab::silentAddress(), u"Timeout=30"_s};
        break;
    case Peer::NoPingPermission:
        lines = {u"Ping Devices=127.0.0.1"_s};
        break;
    case Peer::NeverAnsweringUnit:
        lines = {u"AC Devices="_s + hostAndPort(mute), u"Timeout=30"_s};
        break;
    default:
        break;
    }
    const QByteArray damaged = "\xFF\xFE[Settings]\r\n\x00\x01";
    if (c.peer == Peer::DamagedFile) {
        QDir().mkpath(dataDir());
        writeBytes(settingsPath(), damaged);
    } else if (c.peer != Peer::MissingFile) {
        writeSettings(quietSettings(lines));
    }
    const QByteArray settingsBefore = readBytes(settingsPath());
    QString folder = dataDir();
    if (c.peer == Peer::NoDataFolder) {
        writeBytes(m_dir.filePath(u"plain-file"_s), "not a folder");
        folder = m_dir.filePath(u"plain-file/data"_s);
    }
    QStringList arguments = {u"--once"_s, u"--data-dir"_s, folder};
    for (const QString& argument : c.arguments)
        arguments << QString(argument).replace(u"{settings}"_s, settingsPath());

    DaemonProcess daemon(arguments, {}, wrapper);
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(daemon.waitForExit(60000));
    EXPECT_TRUE(daemon.exitedNormally());
    EXPECT_EQ(daemon.exitCode(), c.exitCode) << daemon.standardError().toStdString();

    // One line on standard output, nothing else: not the console lines.
    QString expected = c.expected;
    expected.replace(u"{unit}"_s, QRegularExpression::escape(unit.address()));
    expected.replace(u"{mute}"_s, QRegularExpression::escape(hostAndPort(mute)));
    expected.replace(u"{silent}"_s, QRegularExpression::escape(NetnsLab::silentAddress()));
    expected.replace(u"{settings}"_s, QRegularExpression::escape(settingsPath()));
    expected.replace(u"{program}"_s, QRegularExpression::escape(DaemonProcess::programFile()));
    // Every check that ran ends its perfdata with its own duration.
    if (expected.contains(u" \\| "_s))
        expected += u" time=[0-9]+\\.[0-9]{3}s;;;0"_s;
    const QString output = QString::fromUtf8(daemon.standardOutput());
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(expected + u"\n"_s))
                    .match(output)
                    .hasMatch())
        << output.toStdString() << "does not match\n"
        << expected.toStdString();
    EXPECT_FALSE(daemon.standardError().contains("> ")) << daemon.standardError().toStdString();
    // The administrator's file is never written, moved or kept aside.
    EXPECT_EQ(readBytes(settingsPath()), settingsBefore);
    EXPECT_FALSE(QFileInfo::exists(settingsPath() + u".bad"_s));
    switch (c.peer) {
    case Peer::MissingFile:
        EXPECT_FALSE(QFileInfo::exists(dataDir())) << "the data folder was made";
        break;
    case Peer::DamagedFile:
        EXPECT_EQ(readBytes(settingsPath()), damaged);
        EXPECT_FALSE(QFileInfo::exists(dataDir() + u"/logs"_s)) << "logs/ was made";
        break;
    case Peer::MistypedNumber:
        EXPECT_EQ(unit.requestCount(), 0) << "a check ran";
        EXPECT_FALSE(QFileInfo::exists(logPath()));
        break;
    case Peer::NoDataFolder:
        break;
    default:
        if (c.exitCode != 3) {
            EXPECT_TRUE(QFileInfo::exists(logPath()));
        }
        break;
    }
    if (c.scriptPosts >= 0) {
        EXPECT_EQ(int(script.requestsTo("/alarm").size()), c.scriptPosts);
        // The log says the alarm either way; the script's answer only when it was called.
        const QByteArray log = readBytes(logPath());
        EXPECT_TRUE(log.contains("> Air Conditioner ALARM!")) << log.toStdString();
        EXPECT_EQ(log.contains("> Script successfully sent."), c.scriptPosts > 0)
            << log.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, OnceTest,
    ::testing::Values(
        OnceCase{"CleanCycle",
                 OnceCase::Peer::CoolUnitAndLoopback,
                 {},
                 0,
                 u"TOCSINEL OK - {unit} Unit On at 23\\.5 / 1 host answered \\| "
                 "'{unit} temperature'=23\\.5;;26 "
                 "'127\\.0\\.0\\.1 rtt'=[0-9]+\\.[0-9]{3}ms;;;0 '127\\.0\\.0\\.1 pl'=0%;;;0;100"_s},
        // A line without a host fails, watched only, and is named as typed.
        OnceCase{"LineWithoutAHost",
                 OnceCase::Peer::LoopbackAndBareMark,
                 {},
                 0,
                 u"TOCSINEL OK - ! failed \\(watched only\\) / 1 of 2 hosts answered \\| "
                 "'127\\.0\\.0\\.1 rtt'=[0-9]+\\.[0-9]{3}ms;;;0 "
                 "'127\\.0\\.0\\.1 pl'=0%;;;0;100 '! rtt'=U;;;0 '! pl'=100%;;;0;100"_s},
        // A check reports an alarm; it raises it (the alarm script) only with --alarm.
        OnceCase{"OverTemperatureReported",
                 OnceCase::Peer::WarmUnit,
                 {},
                 2,
                 u"TOCSINEL CRITICAL - Air Conditioner ALARM / {unit} Unit On at 30\\.5 "
                 "\\(alarm above 26\\) \\| '{unit} temperature'=30\\.5;;26"_s,
                 0},
        OnceCase{"OverTemperatureRaisedWithAlarm",
                 OnceCase::Peer::WarmUnit,
                 {u"--alarm"_s},
                 2,
                 u"TOCSINEL CRITICAL - Air Conditioner ALARM / {unit} Unit On at 30\\.5 "
                 "\\(alarm above 26\\) \\| '{unit} temperature'=30\\.5;;26"_s,
                 1},
        OnceCase{"ThresholdsOk",
                 OnceCase::Peer::CoolUnit,
                 {u"-w"_s, u"25"_s, u"-c"_s, u"30"_s},
                 0,
                 u"TOCSINEL OK - {unit} Unit On at 23\\.5 \\| '{unit} temperature'=23\\.5;25;30"_s},
        OnceCase{"ThresholdsWarning",
                 OnceCase::Peer::CoolUnit,
                 {u"-w"_s, u"18:22"_s, u"-c"_s, u"30"_s},
                 1,
                 u"TOCSINEL WARNING - {unit} Unit On at 23\\.5 \\(warning range 18:22\\) \\| "
                 "'{unit} temperature'=23\\.5;18:22;30"_s},
        OnceCase{"ThresholdsCritical",
                 OnceCase::Peer::CoolUnit,
                 {u"--warning=20"_s, u"--critical"_s, u"@23:24"_s},
                 2,
                 u"TOCSINEL CRITICAL - {unit} Unit On at 23\\.5 \\(critical range @23:24\\) \\| "
                 "'{unit} temperature'=23\\.5;20;@23:24"_s},
        OnceCase{"MalformedRange",
                 OnceCase::Peer::CoolUnit,
                 {u"-c"_s, u"30:20"_s},
                 3,
                 u"TOCSINEL UNKNOWN - The --critical range '30:20' is not a range \\(N, N:, "
                 "~:N, N:M or @N:M\\)\\."_s},
        OnceCase{
            "SilentHost",
            OnceCase::Peer::SilentHost,
            {},
            2,
            u"TOCSINEL CRITICAL - Ping ALARM / {silent} failed / 1 of 2 hosts answered \\| "
            "'127\\.0\\.0\\.1 rtt'=[0-9]+\\.[0-9]{3}ms;;;0 "
            "'127\\.0\\.0\\.1 pl'=0%;;;0;100 '{silent} rtt'=U;;;0 '{silent} pl'=100%;;;0;100"_s},
        OnceCase{"NoPingPermission",
                 OnceCase::Peer::NoPingPermission,
                 {},
                 3,
                 u"TOCSINEL UNKNOWN - not permitted to ping: allow ping sockets with the sysctl "
                 "net\\.ipv4\\.ping_group_range, or give the program raw sockets with setcap "
                 "cap_net_raw\\+ep {program} \\| '127\\.0\\.0\\.1 rtt'=U;;;0 "
                 "'127\\.0\\.0\\.1 pl'=U;;;0;100"_s},
        OnceCase{"TimedOutReadingAUnit",
                 OnceCase::Peer::NeverAnsweringUnit,
                 {u"-t"_s, u"2"_s},
                 3,
                 u"TOCSINEL UNKNOWN - timed out after 2 s while reading the unit {mute}"_s},
        OnceCase{"TimedOutPinging",
                 OnceCase::Peer::SilentHostLongWait,
                 {u"--timeout=2"_s},
                 3,
                 u"TOCSINEL UNKNOWN - timed out after 2 s while pinging {silent}"_s},
        OnceCase{"UnusableDataFolder",
                 OnceCase::Peer::NoDataFolder,
                 {u"--config"_s, u"{settings}"_s},
                 3,
                 u"TOCSINEL UNKNOWN - cannot create the data folder .*/plain-file/data"_s},
        OnceCase{"NoSettingsFile",
                 OnceCase::Peer::MissingFile,
                 {},
                 3,
                 u"TOCSINEL UNKNOWN - no settings file: neither {settings} nor "
                 "/etc/tocsinel/settings\\.ini exists"_s},
        OnceCase{"UnreadableSettingsFileKeptInPlace",
                 OnceCase::Peer::DamagedFile,
                 {},
                 3,
                 u"TOCSINEL UNKNOWN - cannot read the settings file {settings}: not UTF-8 text"_s},
        // A mistyped number is never checked against: no check runs.
        OnceCase{"NumberKeyWithoutANumber",
                 OnceCase::Peer::MistypedNumber,
                 {},
                 3,
                 u"TOCSINEL UNKNOWN - Setting \"Alarm Temperature\" holds \"2O\", which is not "
                 "a whole number: 26 is used instead"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// --config reads that file and not the data folder's; the file stays as it was.
TEST_F(DaemonTest, ConfigNamesTheSettingsFile)
{
    const FakeUnit ownUnit(FakeUnit::reading("Unit On", "21"));
    const FakeUnit givenUnit(FakeUnit::reading("Unit On", "22"));
    writeSettings(quietSettings({u"AC Devices="_s + ownUnit.address()}));
    const QString given = m_dir.filePath(u"site.ini"_s);
    writeBytes(given, settingsFile(quietSettings({u"AC Devices="_s + givenUnit.address()})));
    const QByteArray givenBefore = readBytes(given);
    DaemonProcess daemon({u"--once"_s, u"--data-dir"_s, dataDir(), u"--config"_s, given});
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(daemon.waitForExit(60000));
    EXPECT_EQ(daemon.exitCode(), 0) << daemon.standardOutput().toStdString();
    EXPECT_TRUE(daemon.standardOutput().startsWith("TOCSINEL OK - " + givenUnit.address().toUtf8() +
                                                   " Unit On at 22 | "))
        << daemon.standardOutput().toStdString();
    EXPECT_EQ(ownUnit.requestCount(), 0);
    EXPECT_EQ(readBytes(given), givenBefore);
    EXPECT_TRUE(QFileInfo::exists(logPath()));
}

// --- the service -----------------------------------------------------------------------------

// The check the service makes at start: its standard output holds the console lines exactly as the
// ping check's snapshot in log.txt holds them (time stamps too), and log.txt has the format the
// core writes for the same cycle in the window's program. settings.ini is not written. Neither Qt
// Gui nor Qt Widgets is in the process.
TEST_F(DaemonTest, ConsoleOnStandardOutputAndLogAsTheCoreWritesThem)
{
    const FakeUnit unit(FakeUnit::reading("Unit On", "23.5"));
    const FakeUnit warm(FakeUnit::reading("Unit On", "31"));
    const QStringList settings = quietSettings(
        {u"AC Devices="_s + unit.address() + u";"_s + warm.address(),
         u"Ping Devices=127.0.0.1 this machine;!127.0.0.2"_s, u"Check Interval=600"_s});
    writeSettings(settings);
    const QByteArray settingsBefore = readBytes(settingsPath());

    DaemonProcess daemon({u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(waitForFirstCycle(daemon)) << daemon.standardError().toStdString();
    const QByteArray maps = readBytes(u"/proc/%1/maps"_s.arg(daemon.pid()));
    EXPECT_FALSE(maps.contains("libQt6Gui")) << "Qt Gui is loaded";
    EXPECT_FALSE(maps.contains("libQt6Widgets")) << "Qt Widgets is loaded";
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(10000));
    EXPECT_EQ(daemon.exitCode(), 0);

    const QByteArray log = readBytes(logPath());
    const qsizetype second = log.indexOf("Log Count: 2\r\n");
    ASSERT_GT(second, 0) << log.toStdString();
    QByteArray pingSnapshot = log.mid(second + qsizetype(qstrlen("Log Count: 2\r\n")));
    pingSnapshot.replace("\r\n", "\n");
    EXPECT_EQ(daemon.standardOutput(), pingSnapshot);
    EXPECT_TRUE(pingSnapshot.contains("Temperature: 31\n"));
    EXPECT_TRUE(pingSnapshot.contains("> Air Conditioner ALARM!\n"));
    EXPECT_TRUE(pingSnapshot.contains("> 127.0.0.1 this machine works.\n"));
    EXPECT_EQ(readBytes(settingsPath()), settingsBefore);

    // The same cycle through the core, as the window runs it, in a folder of its own.
    QTemporaryDir coreDir;
    QDir(coreDir.path()).mkpath(u"logs"_s);
    writeBytes(coreDir.filePath(u"settings.ini"_s), settingsFile(settings));
    AlarmOutputsRecorder outputs;
    {
        Monitor core(
            {coreDir.filePath(u"tocsinel"_s), coreDir.path() + u'/', coreDir.path() + u"/logs/"_s},
            outputs);
        core.cycle().startManualCheck();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return core.cycle().manualCheckEnabled() && !core.cycle().cycleRunning() &&
                       core.cycle().workersRunning() == 0;
            },
            30000));
    }
    EXPECT_EQ(withoutStamps(log), withoutStamps(readBytes(coreDir.filePath(u"logs/log.txt"_s))));
}

// Without a readable settings file the service does not start: one line on standard error,
// exit status 78, nothing checked or made, the file left as it is. The initial settings (which
// ping public hosts) are never used.
TEST_F(DaemonTest, RefusesToStartWithoutReadableSettings)
{
    const QByteArray damaged = "\xFF\xFE[Settings]\r\n\x00\x01";
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "damaged file" : "no file");
        if (present) {
            QDir().mkpath(dataDir());
            writeBytes(settingsPath(), damaged);
        }
        DaemonProcess daemon({u"--data-dir"_s, dataDir()});
        ASSERT_TRUE(daemon.started());
        ASSERT_TRUE(daemon.waitForExit(20000));
        EXPECT_TRUE(daemon.exitedNormally());
        EXPECT_EQ(daemon.exitCode(), 78);
        const QByteArray expected =
            present ? "tocsineld: cannot read the settings file " + settingsPath().toUtf8() +
                          ": not UTF-8 text: the service does not start\n"
                    : "tocsineld: no settings file: neither " + settingsPath().toUtf8() +
                          " nor /etc/tocsinel/settings.ini exists: the service does not start\n";
        EXPECT_EQ(daemon.standardError(), expected);
        EXPECT_TRUE(daemon.standardOutput().isEmpty());
        EXPECT_EQ(daemon.notifications().waitFor("READY=1", 0), -1);
        EXPECT_FALSE(QFileInfo::exists(dataDir() + u"/logs"_s));
        if (present) {
            EXPECT_EQ(readBytes(settingsPath()), damaged);
            EXPECT_FALSE(QFileInfo::exists(settingsPath() + u".bad"_s));
        } else {
            EXPECT_FALSE(QFileInfo::exists(dataDir()));
        }
    }
}

// The service checks at start, without waiting for its interval or a signal.
// A single check is a report: with the mobile switch on it asks the maker's service for no ID
// (nor sends a record) unless --alarm asks for the alarm's actions.
TEST_F(DaemonTest, OnceAsksTheMakersServiceForNothing)
{
    LoopbackHttpServer service;
    service.setAnswer("/php/alarm_id.php", "42");
    // "127.0.0.1:port" of "http://127.0.0.1:port/".
    const QString host = service.url(u"/"_s).mid(qsizetype(qstrlen("http://"))).chopped(1);
    // A unit that thinks for a moment at each reading leaves an ID request time to arrive.
    FakeUnit::Answer slow = FakeUnit::reading("Unit On", "23.5");
    slow.delay = std::chrono::milliseconds(400);
    const FakeUnit unit(slow);
    writeSettings(quietSettings({u"Mobile=True"_s, u"Service Host="_s + host,
                                 u"AC Devices="_s + unit.address(), u"Timeout=10"_s}));
    DaemonProcess daemon({u"--once"_s, u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(daemon.waitForExit(60000));
    EXPECT_EQ(daemon.exitCode(), 0) << daemon.standardOutput().toStdString();
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(DaemonTest, ChecksAtStart)
{
    const FakeUnit unit(FakeUnit::reading("Unit On", "23.5"));
    writeSettings(quietSettings({u"AC Devices="_s + unit.address(), u"Check Interval=600"_s}));
    DaemonProcess daemon({u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(daemon.started());
    ASSERT_GE(daemon.notifications().waitFor("READY=1", 20000), 0);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return readBytes(logPath()).contains("Log Count: 2\r\n"); }, 20000));
    EXPECT_EQ(unit.requestCount(), 2);
    EXPECT_TRUE(daemon.standardOutput().contains(" Temperature: 23.5\n"));
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(10000));
    EXPECT_EQ(daemon.exitCode(), 0);
}

// With standard output and error on the journal (JOURNAL_STREAM names the file), every line
// carries its syslog priority and no time stamp of its own: <3> the alarm lines, <4> other red
// lines, <6> the rest (the service's own start line too).
TEST_F(DaemonTest, JournalLinesCarryPriorities)
{
    const FakeUnit warm(FakeUnit::reading("Unit On", "31"));
    // Nothing listens on port 1: that unit fails at once.
    writeSettings(quietSettings({u"AC Devices="_s + warm.address() + u";127.0.0.1:1"_s}));
    const QString journal = m_dir.filePath(u"journal"_s);
    writeBytes(journal, {});
    const QString stream = journalStream(journal);
    ASSERT_FALSE(stream.isEmpty());
    DaemonProcess daemon({u"--data-dir"_s, dataDir()}, journal, {}, {stream}, journal);
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(waitForFirstCycle(daemon));
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(10000));
    EXPECT_EQ(daemon.exitCode(), 0);

    const QByteArray text = readBytes(journal);
    const QString address = warm.address();
    for (const QByteArray& line :
         {QByteArray("<6>Tocsinel"), QByteArray("<3>> Air Conditioner ALARM!\n"),
          "<6>> " + address.toUtf8() + " Status: Unit On\n",
          "<4>> " + address.toUtf8() + " Temperature: 31\n",
          QByteArray("<4>> 127.0.0.1:1 Status: Connection Error\n")})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << " not in\n" << text.toStdString();
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        EXPECT_TRUE(QRegularExpression(u"^<[346]>(> |[A-Za-z])"_s)
                        .match(QString::fromUtf8(line))
                        .hasMatch())
            << line.toStdString();
    }
}

// --- SIGHUP with a file that cannot be taken ----------------------------------------------

struct UntakenCase
{
    const char* name;
    enum class File
    {
        NotUtf8,       // the edited file with one byte that is not UTF-8
        Empty,         // an editor has just emptied it to write it again
        CutShort,      // an editor is half-way through the first line with a key
        Missing,       // moved away
        MistypedNumber // the edited file with a number key that holds no number
    } file;
    const char* because; // the red line's text after "The settings in force are kept: "
};

void PrintTo(const UntakenCase& c, std::ostream* out)
{
    *out << c.name;
}

class SighupUntakenTest : public DaemonTest, public ::testing::WithParamInterface<UntakenCase>
{
};

// A reload of a file that cannot be taken keeps every setting in force (the next check reads
// the old unit and counts the old interval), leaves the file as it is (no ".bad"), and says why
// in one red line (priority 4 in the journal), once.
TEST_P(SighupUntakenTest, KeepsTheSettingsInForce)
{
    const UntakenCase& c = GetParam();
    using File = UntakenCase::File;
    const FakeUnit old(FakeUnit::reading("Unit On", "21"));
    const FakeUnit edited(FakeUnit::reading("Unit On", "22"));
    writeSettings(quietSettings({u"AC Devices="_s + old.address(), u"Check Interval=600"_s}));
    const QString journal = m_dir.filePath(u"journal"_s);
    writeBytes(journal, {});
    const QString stream = journalStream(journal);
    ASSERT_FALSE(stream.isEmpty());
    DaemonProcess daemon({u"--data-dir"_s, dataDir()}, journal, {}, {stream}, journal);
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(waitForFirstCycle(daemon)) << readBytes(journal).toStdString();
    ASSERT_EQ(old.requestCount(), 2);

    // What the file holds now would read another unit every 40 s, were it taken.
    const QStringList editedLines = {u"AC Devices="_s + edited.address(), u"Check Interval=40"_s};
    const QByteArray editedFile = settingsFile(quietSettings(editedLines));
    QByteArray now;
    switch (c.file) {
    case File::NotUtf8:
        now = editedFile + "Alarm Script=caf\xE9\r\n";
        break;
    case File::Empty:
        break;
    case File::CutShort:
        now = "\xEF\xBB\xBF[Settings]\r\nAC Devi";
        break;
    case File::MistypedNumber:
        now = settingsFile(quietSettings(editedLines + QStringList{u"Retry=3x"_s}));
        break;
    case File::Missing:
        ASSERT_TRUE(QFile::remove(settingsPath()));
        break;
    }
    if (c.file != File::Missing)
        writeBytes(settingsPath(), now);

    NotifyListener& notify = daemon.notifications();
    const int from = int(notify.messages().size());
    daemon.signal(SIGHUP);
    const int reloading = notify.waitFor("RELOADING=1", 10000, from);
    ASSERT_GE(reloading, 0);
    ASSERT_GE(notify.waitFor("READY=1", 10000, reloading), 0);
    const QByteArray line = "<4>> The settings in force are kept: " +
                            QString::fromUtf8(c.because).arg(settingsPath()).toUtf8() + "\n";
    ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(journal).contains(line); }, 10000))
        << line.toStdString() << " not in\n"
        << readBytes(journal).toStdString();

    ASSERT_TRUE(runCycle(daemon)) << readBytes(journal).toStdString();
    EXPECT_EQ(old.requestCount(), 4);
    EXPECT_EQ(edited.requestCount(), 0);
    EXPECT_GE(notify.waitFor("STATUS=Next check in 599 s", 10000, from), 0) << "the old interval";
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(10000));
    EXPECT_EQ(daemon.exitCode(), 0);

    const QByteArray text = readBytes(journal);
    EXPECT_EQ(text.count("The settings in force are kept"), 1) << text.toStdString();
    EXPECT_FALSE(text.contains("read again")) << text.toStdString();
    if (c.file == File::Missing)
        EXPECT_FALSE(QFileInfo::exists(settingsPath()));
    else
        EXPECT_EQ(readBytes(settingsPath()), now);
    EXPECT_FALSE(QFileInfo::exists(settingsPath() + u".bad"_s));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SighupUntakenTest,
    ::testing::Values(UntakenCase{"NotUtf8", UntakenCase::File::NotUtf8,
                                  "cannot read the settings file %1: not UTF-8 text"},
                      UntakenCase{"Empty", UntakenCase::File::Empty,
                                  "cannot read the settings file %1: an empty file"},
                      UntakenCase{"CutShort", UntakenCase::File::CutShort,
                                  "cannot read the settings file %1: no setting in it"},
                      UntakenCase{"Missing", UntakenCase::File::Missing,
                                  "cannot read the settings file %1: no such file"},
                      UntakenCase{
                          "MistypedNumber", UntakenCase::File::MistypedNumber,
                          "in the settings file %1, setting \"Retry\" holds \"3x\", which is not a "
                          "whole number"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reload takes the file but keeps a "Service Host" that cannot be one (the other settings
// are taken), in one red line; a good new host is taken and, with the mobile switch on, asked
// for the mobile ID at once.
TEST_F(DaemonTest, SighupKeepsAnUnusableServiceHost)
{
    LoopbackHttpServer first;
    LoopbackHttpServer second;
    first.setAnswer("/php/alarm_id.php", "41");
    second.setAnswer("/php/alarm_id.php", "42");
    const auto settingsWith = [](const QString& host, const QString& interval) {
        return quietSettings(
            {u"Mobile=True"_s, u"Service Host="_s + host, u"Check Interval="_s + interval});
    };
    writeSettings(settingsWith(first.hostAndPort(), u"600"_s));
    DaemonProcess daemon({u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(waitForFirstCycle(daemon)) << daemon.standardError().toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !first.requestsTo("/php/alarm_id.php").empty(); }, 20000));
    const std::size_t asked = first.requestsTo("/php/alarm_id.php").size();

    NotifyListener& notify = daemon.notifications();
    int interval = 40;
    for (const QString& bad : {u"no host/here"_s, u""_s, u"user@127.0.0.1"_s}) {
        SCOPED_TRACE(bad.toStdString());
        // A new interval each time, whose countdown shows that the file was taken.
        writeSettings(settingsWith(bad, QString::number(interval)));
        const int from = int(notify.messages().size());
        daemon.signal(SIGHUP);
        const QByteArray line = "> \"Service Host\" stays " + first.hostAndPort().toUtf8() + ": " +
                                settingsPath().toUtf8() + " holds \"" + bad.toUtf8() +
                                "\", and it is ";
        ASSERT_TRUE(daemon.waitForOutput(line, 10000)) << daemon.standardOutput().toStdString();
        EXPECT_GE(notify.waitFor("STATUS=Next check in " + QByteArray::number(interval - 1) + " s",
                                 10000, from),
                  0)
            << "the other settings are taken";
        EXPECT_EQ(daemon.standardOutput().count(line), 1);
        ++interval;
    }

    writeSettings(settingsWith(second.hostAndPort(), u"40"_s));
    daemon.signal(SIGHUP);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !second.requestsTo("/php/alarm_id.php").empty(); }, 20000));
    EXPECT_EQ(first.requestsTo("/php/alarm_id.php").size(), asked);
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(10000));
    EXPECT_EQ(daemon.exitCode(), 0);
    EXPECT_FALSE(daemon.standardOutput().contains("\"Service Host\" stays " +
                                                  second.hostAndPort().toUtf8()));
}

// "Metrics Address" follows the file at each reload, checked by scrapes: added (the endpoint
// serves the last check at once), moved to another port (the old one closes), a port another
// program holds (one red line, the endpoint in force serves on), the same file again once the
// port is free (taken now), and removed.
TEST_F(DaemonTest, SighupAppliesTheMetricsAddress)
{
    const FakeUnit unit(FakeUnit::reading("Unit On", "23.5"));
    const auto settingsWith = [&](const QString& address) {
        QStringList lines = {u"AC Devices="_s + unit.address(), u"Check Interval=600"_s};
        if (!address.isEmpty())
            lines << u"Metrics Address="_s + address;
        return quietSettings(lines);
    };
    // The body of a scrape of 127.0.0.1:port/metrics; none when nothing listens there.
    const auto scrape = [](quint16 port) -> std::optional<std::string> {
        try {
            const HttpAnswer answer = httpExchange(
                MetricsAddress::loopback(port),
                "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            return answer.status == 200 ? answer.body : "status " + std::to_string(answer.status);
        } catch (const std::runtime_error&) {
            return std::nullopt;
        }
    };
    const auto servesTheCheck = [](const std::optional<std::string>& body) {
        return body && body->find("tocsinel_unit_temperature_celsius{") != std::string::npos &&
               body->find("} 23.5\n") != std::string::npos;
    };
    const quint16 firstPort = freeLoopbackPort();
    ASSERT_NE(firstPort, 0);
    auto holder = std::make_unique<RawTcpServer>(RawTcpServer::silent());
    const quint16 heldPort = quint16(QUrl(holder->url()).port());
    quint16 secondPort = 0;
    while (secondPort == 0 || secondPort == firstPort || secondPort == heldPort)
        secondPort = freeLoopbackPort();
    const auto address = [](quint16 port) { return u"127.0.0.1:%1"_s.arg(port); };

    writeSettings(settingsWith({}));
    DaemonProcess daemon({u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(waitForFirstCycle(daemon)) << daemon.standardError().toStdString();
    NotifyListener& notify = daemon.notifications();
    const auto reload = [&](const QString& metricsAddress) {
        writeSettings(settingsWith(metricsAddress));
        const int from = int(notify.messages().size());
        daemon.signal(SIGHUP);
        const int reloading = notify.waitFor("RELOADING=1", 10000, from);
        return reloading >= 0 && notify.waitFor("READY=1", 10000, reloading) >= 0;
    };

    // Added.
    EXPECT_FALSE(scrape(firstPort));
    ASSERT_TRUE(reload(address(firstPort)));
    EXPECT_TRUE(servesTheCheck(scrape(firstPort))) << scrape(firstPort).value_or("(refused)");

    // Moved.
    ASSERT_TRUE(reload(address(secondPort)));
    EXPECT_TRUE(servesTheCheck(scrape(secondPort)));
    EXPECT_FALSE(scrape(firstPort));

    // A port in use: the endpoint in force serves on.
    ASSERT_TRUE(reload(address(heldPort)));
    const QByteArray line = "> Metrics not served: " + address(heldPort).toUtf8() +
                            " is already in use by another program; still served at http://" +
                            address(secondPort).toUtf8() + "/metrics\n";
    ASSERT_TRUE(daemon.waitForOutput(line, 10000)) << daemon.standardOutput().toStdString();
    EXPECT_TRUE(servesTheCheck(scrape(secondPort))) << scrape(secondPort).value_or("(refused)");

    // The same file once the port is free: tried again, and taken.
    holder.reset();
    ASSERT_TRUE(reload(address(heldPort)));
    EXPECT_TRUE(servesTheCheck(scrape(heldPort)));
    EXPECT_FALSE(scrape(secondPort));
    EXPECT_EQ(daemon.standardOutput().count(line), 1);

    // Removed.
    ASSERT_TRUE(reload({}));
    EXPECT_FALSE(scrape(heldPort));

    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(10000));
    EXPECT_EQ(daemon.exitCode(), 0);
}

// The service manager's socket as a name in the abstract namespace: the service reports there.
// A NOTIFY_SOCKET longer than a socket address holds is said once on standard error, and the
// service runs on without reporting.
TEST_F(DaemonTest, NotifySocketNames)
{
    writeSettings(quietSettings({u"Check Interval=600"_s}));
    const std::string name = "@tocsinel-daemon-test-" + std::to_string(::getpid());
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data() + 1, name.size() - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address),
                     socklen_t(offsetof(sockaddr_un, sun_path) + name.size())),
              0);
    {
        DaemonProcess daemon({u"--data-dir"_s, dataDir()}, {}, {},
                             {u"NOTIFY_SOCKET="_s + QString::fromStdString(name)});
        ASSERT_TRUE(daemon.started());
        std::string received;
        QElapsedTimer waited;
        waited.start();
        while (received.find("READY=1") == std::string::npos && waited.elapsed() < 20000) {
            pollfd ready{listener, POLLIN, 0};
            if (::poll(&ready, 1, 200) > 0) {
                char buffer[512];
                const ssize_t n = ::recv(listener, buffer, sizeof buffer, 0);
                if (n > 0)
                    received.assign(buffer, std::size_t(n));
            }
        }
        EXPECT_EQ(received, "READY=1");
        daemon.signal(SIGTERM);
        ASSERT_TRUE(daemon.waitForExit(10000));
        EXPECT_EQ(daemon.exitCode(), 0);
        EXPECT_FALSE(daemon.standardError().contains("NOTIFY_SOCKET"));
    }
    ::close(listener);

    const QString tooLong = m_dir.filePath(u"notify-"_s).leftJustified(200, u'n');
    DaemonProcess daemon({u"--data-dir"_s, dataDir()}, {}, {}, {u"NOTIFY_SOCKET="_s + tooLong});
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(daemon.waitForError("monitoring from", 20000)) << "the start line";
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(10000));
    EXPECT_EQ(daemon.exitCode(), 0);
    EXPECT_EQ(daemon.standardError().count("NOTIFY_SOCKET"), 1)
        << daemon.standardError().toStdString();
    EXPECT_TRUE(daemon.standardError().contains(
        "is 200 bytes long, more than the 108 a socket address holds"))
        << daemon.standardError().toStdString();
}

// SIGHUP between checks takes the edited file at once: the countdown follows the new interval.
// SIGHUP during a check waits for its end: the check goes on with the unit list it had.
TEST_F(DaemonTest, SighupReloadsBetweenChecks)
{
    const FakeUnit slow(FakeUnit::Answer{200, FakeUnit::reading("Unit On", "20").body,
                                         std::chrono::milliseconds(1500)});
    const FakeUnit second(FakeUnit::reading("Unit On", "21"));
    const FakeUnit added(FakeUnit::reading("Unit On", "22"));
    writeSettings(quietSettings({u"Check Interval=600"_s, u"Timeout=5"_s,
                                 u"AC Devices="_s + slow.address() + u";"_s + second.address()}));
    DaemonProcess daemon({u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(daemon.started());
    NotifyListener& notify = daemon.notifications();
    ASSERT_GE(notify.waitFor("STATUS=Next check in 599 s", 20000), 0);

    // Between checks.
    writeSettings(quietSettings({u"Check Interval=40"_s, u"Timeout=5"_s,
                                 u"AC Devices="_s + slow.address() + u";"_s + second.address()}));
    int from = int(notify.messages().size());
    daemon.signal(SIGHUP);
    ASSERT_GE(notify.waitFor("RELOADING=1", 10000, from), 0);
    EXPECT_GE(notify.waitFor("STATUS=Next check in 39 s", 10000, from), 0);

    // During a check: the slow unit is being read when the file changes.
    from = int(notify.messages().size());
    daemon.signal(SIGUSR1);
    const int checking = notify.waitFor("STATUS=Checking", 10000, from);
    ASSERT_GE(checking, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.requestCount() > 0; }, 10000));
    writeSettings(quietSettings({u"Check Interval=50"_s, u"Timeout=5"_s,
                                 u"AC Devices="_s + slow.address() + u";"_s + added.address()}));
    daemon.signal(SIGHUP);
    ASSERT_TRUE(daemon.waitForError("when the check in progress ends", 10000));
    EXPECT_GE(notify.waitFor("STATUS=Next check in 49 s", 30000, from), 0);
    EXPECT_GT(second.requestCount(), 0);
    EXPECT_EQ(added.requestCount(), 0);
    EXPECT_GE(notify.waitFor("STATUS=Next check in 40 s", 0, checking), 0)
        << "the check ended with the old interval before the reload";

    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(10000));
    EXPECT_EQ(daemon.exitCode(), 0);
    EXPECT_EQ(readBytes(settingsPath()),
              settingsFile(
                  quietSettings({u"Check Interval=50"_s, u"Timeout=5"_s,
                                 u"AC Devices="_s + slow.address() + u";"_s + added.address()})));
}

// SIGTERM while a check waits ends the service at once, cleanly, with exit status 0: during a
// download from a unit that never answers, and during the echo wait for a silent host.
struct WaitCase
{
    const char* name;
    bool ping;
};

void PrintTo(const WaitCase& c, std::ostream* out)
{
    *out << c.name;
}

class SigtermTest : public DaemonTest, public ::testing::WithParamInterface<WaitCase>
{
};

TEST_P(SigtermTest, EndsAtOnceWithStatusZero)
{
    std::unique_ptr<NetnsLab> lab;
    std::unique_ptr<NetnsLab::Inside> inside;
    if (GetParam().ping) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for the network namespaces";
        lab = std::make_unique<NetnsLab>(u"daemonterm"_s);
        if (!lab->failure().isEmpty())
            GTEST_SKIP() << "no network namespaces: " << lab->failure().toStdString();
        inside = std::make_unique<NetnsLab::Inside>(*lab);
        ASSERT_TRUE(inside->entered());
    }
    const RawTcpServer mute(RawTcpServer::silent());
    writeSettings(quietSettings(
        {u"Timeout=30"_s, GetParam().ping ? u"Ping Devices=127.0.0.1;"_s + NetnsLab::silentAddress()
                                          : u"AC Devices="_s + hostAndPort(mute)}));
    DaemonProcess daemon({u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(daemon.started());
    ASSERT_GE(daemon.notifications().waitFor("READY=1", 20000), 0);
    daemon.signal(SIGUSR1);
    // The wait has begun: the unit's connection is open, or the host before the silent one
    // is on the console.
    if (GetParam().ping)
        ASSERT_TRUE(daemon.waitForOutput("> 127.0.0.1 works.\n", 20000));
    else
        ASSERT_TRUE(mute.waitForConnections(1, std::chrono::seconds(20)));
    QElapsedTimer clock;
    clock.start();
    daemon.signal(SIGTERM);
    // Far less than the 30 s time-out (the goal is well under a second; see the benchmark).
    ASSERT_TRUE(daemon.waitForExit(5000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(daemon.exitedNormally());
    EXPECT_EQ(daemon.exitCode(), 0);
    EXPECT_NE(daemon.notifications().waitFor("STOPPING=1", 1000), -1);
}

INSTANTIATE_TEST_SUITE_P(Waits, SigtermTest,
                         ::testing::Values(WaitCase{"Download", false}, WaitCase{"PingWait", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Restart Periodically: after the tenth ping check the service runs itself again in the same
// process, with the same arguments, after the snapshot, and passes on no descriptor of its own.
TEST_F(DaemonTest, RestartRunsTheProgramAgainInTheSameProcess)
{
    writeSettings(quietSettings({u"Restart=True"_s, u"Check Interval=600"_s}));
    DaemonProcess daemon({u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(daemon.started());
    NotifyListener& notify = daemon.notifications();
    ASSERT_GE(notify.waitFor("READY=1", 20000), 0);
    const qint64 pid = daemon.pid();
    const QByteArray commandLine = readBytes(u"/proc/%1/cmdline"_s.arg(pid));
    const QStringList descriptors = openDescriptors(pid);
    ASSERT_TRUE(waitForFirstCycle(daemon));
    for (int cycle = 2; cycle < 10; ++cycle)
        ASSERT_TRUE(runCycle(daemon)) << "cycle " << cycle;
    EXPECT_EQ(daemon.standardError().count("monitoring from"), 1);

    const int from = int(notify.messages().size());
    daemon.signal(SIGUSR1);
    ASSERT_GE(notify.waitFor("READY=1", 20000, from), 0);
    ASSERT_TRUE(daemon.waitForError("monitoring from", 10000, 2));
    EXPECT_EQ(daemon.pid(), pid);
    EXPECT_EQ(readBytes(u"/proc/%1/cmdline"_s.arg(pid)), commandLine);
    EXPECT_EQ(openDescriptors(pid), descriptors);
    EXPECT_TRUE(readBytes(logPath()).contains("Log Count: 20\r\n"));

    // The new run checks at start, counts afresh and works as the first.
    ASSERT_TRUE(notify.waitFor("STATUS=Checking", 20000, from) >= 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(logPath()).count("Log Count: 2\r\n") == 2; },
                                20000));
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(10000));
    EXPECT_EQ(daemon.exitCode(), 0);
    // The new run counts its snapshots afresh.
    EXPECT_EQ(readBytes(logPath()).count("Log Count: 1\r\n"), 2);
}

// A number key that holds no number is said when the service starts, naming the key, the text
// found and the value used instead: a console line on standard output, a warning (<4>) in the
// journal. The service runs on with that value and writes nothing back.
TEST_F(DaemonTest, SaysANumberKeyWithoutANumberAtStart)
{
    writeSettings(quietSettings({u"Alarm Temperature=hot"_s, u"Check Interval=600"_s}));
    const QByteArray settingsBefore = readBytes(settingsPath());
    const QByteArray said = "> Setting \"Alarm Temperature\" holds \"hot\", which is not a whole "
                            "number: 26 is used instead\n";
    for (const bool toJournal : {false, true}) {
        SCOPED_TRACE(toJournal ? "journal" : "standard output");
        const QString journal = m_dir.filePath(u"journal"_s);
        writeBytes(journal, {});
        const QString stream = journalStream(journal);
        ASSERT_FALSE(stream.isEmpty());
        DaemonProcess daemon({u"--data-dir"_s, dataDir()}, toJournal ? journal : QString(), {},
                             toJournal ? QStringList{stream} : QStringList(),
                             toJournal ? journal : QString());
        ASSERT_TRUE(daemon.started());
        ASSERT_TRUE(waitForFirstCycle(daemon)) << daemon.standardError().toStdString();
        daemon.signal(SIGTERM);
        ASSERT_TRUE(daemon.waitForExit(10000));
        EXPECT_EQ(daemon.exitCode(), 0);
        const QByteArray output = toJournal ? readBytes(journal) : daemon.standardOutput();
        if (toJournal) {
            EXPECT_EQ(output.count("<4>" + said), 1) << output.toStdString();
        } else {
            // Once, as a console line: the console stamp, then the message.
            EXPECT_EQ(output.count(said), 1) << output.toStdString();
            EXPECT_FALSE(output.startsWith(said)) << "no console stamp";
        }
        EXPECT_EQ(readBytes(settingsPath()), settingsBefore);
    }
}

// A settings file beside the program is not used when the program's folder cannot be written:
// the service says which file it reads instead, and never that it writes one (it never does).
TEST_F(DaemonTest, SaysWhichSettingsFileItReadsWhenTheProgramFolderIsReadOnly)
{
    const QString programFolder = m_dir.filePath(u"program"_s);
    ASSERT_TRUE(QDir().mkpath(programFolder));
    const QString program = programFolder + u"/tocsineld"_s;
    ASSERT_TRUE(QFile::copy(DaemonProcess::programFile(), program));
    const QString beside = programFolder + u"/settings.ini"_s;
    writeBytes(beside, settingsFile(quietSettings({u"Check Interval=600"_s})));
    const QString dataHome = m_dir.filePath(u"home"_s);
    const QString used = dataHome + u"/ZUNBRIK/Tocsinel/settings.ini"_s;
    ASSERT_TRUE(QDir().mkpath(dataHome + u"/ZUNBRIK/Tocsinel"_s));
    writeBytes(used, settingsFile(quietSettings({u"Check Interval=600"_s})));
    // Read-only to root as well: a read-only mount in this thread's own mount namespace, which
    // the program started from here inherits.
    UnwritableFolder readOnly(programFolder);
    if (!readOnly.failure().isEmpty())
        GTEST_SKIP() << readOnly.failure().toStdString();

    // The copy of the program runs in place of the built one.
    DaemonProcess daemon({}, {}, {u"/bin/sh"_s, u"-c"_s, u"exec \"$1\""_s, u"sh"_s, program},
                         {u"XDG_DATA_HOME="_s + dataHome});
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(waitForFirstCycle(daemon)) << daemon.standardError().toStdString();
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(10000));
    EXPECT_EQ(daemon.exitCode(), 0) << daemon.standardError().toStdString();
    const QByteArray output = daemon.standardOutput();
    const QByteArray said = "> The settings file " + beside.toUtf8() +
                            " is not used because its folder cannot be written: the settings are "
                            "read from " +
                            used.toUtf8() + "\n";
    EXPECT_EQ(output.count(said), 1) << output.toStdString();
    EXPECT_FALSE(output.contains("written to")) << output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dataHome + u"/ZUNBRIK/Tocsinel/logs/log.txt"_s));
}

// The metrics endpoint serves the last recorded check from the history as soon as the service
// starts, while its first check is still in progress, and again after the periodic restart: a
// restart never blanks it.
TEST_F(DaemonTest, MetricsServeTheLastRecordedCheckFromStartAndAcrossARestart)
{
    FakeUnit unit(FakeUnit::reading("Unit On", "21.5"));
    UnitGate gate(unit);
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    writeSettings(
        quietSettings({u"AC Devices="_s + unit.address(), u"Check Interval=600"_s, u"Timeout=60"_s,
                       u"Restart=True"_s, u"Metrics Address=127.0.0.1:%1"_s.arg(port)}));
    const std::string series = "tocsinel_unit_temperature_celsius{unit=\"" +
                               unit.address().toStdString() + "\",position=\"1\"} 21.5\n";
    const auto servesTheRecordedCheck = [&] {
        const std::optional<std::string> body = scrapeMetrics(port);
        return body && body->find(series) != std::string::npos;
    };

    // A history with one check in it.
    {
        DaemonProcess once({u"--once"_s, u"--data-dir"_s, dataDir()});
        ASSERT_TRUE(once.started());
        ASSERT_TRUE(once.waitForExit(60000));
        ASSERT_EQ(once.exitCode(), 0) << once.standardOutput().toStdString();
    }
    ASSERT_EQ(unit.requestCount(), 2);

    // The service's first check waits at its first request to the unit.
    gate.holdFrom(2);
    DaemonProcess daemon({u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(daemon.started());
    NotifyListener& notify = daemon.notifications();
    ASSERT_GE(notify.waitFor("READY=1", 20000), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unit.requestCount() == 3; }, 20000));
    EXPECT_TRUE(servesTheRecordedCheck()) << scrapeMetrics(port).value_or("(refused)");
    gate.holdFrom(std::numeric_limits<int>::max());
    ASSERT_TRUE(waitForFirstCycle(daemon)) << daemon.standardError().toStdString();
    for (int cycle = 2; cycle < 10; ++cycle)
        ASSERT_TRUE(runCycle(daemon)) << "cycle " << cycle;

    // The tenth check ends in the restart; the new run's first check waits at the unit.
    gate.holdFrom(unit.requestCount() + 2);
    const int from = int(notify.messages().size());
    daemon.signal(SIGUSR1);
    ASSERT_GE(notify.waitFor("READY=1", 20000, from), 0);
    ASSERT_TRUE(daemon.waitForError("monitoring from", 10000, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return unit.requestCount() == 23; }, 20000));
    EXPECT_TRUE(servesTheRecordedCheck()) << scrapeMetrics(port).value_or("(refused)");
    gate.holdFrom(std::numeric_limits<int>::max());
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(20000));
    EXPECT_EQ(daemon.exitCode(), 0);
}

// The service plays no sound, even with Play on: no sound module and no Qt Multimedia are
// loaded, and nothing about sound or audio is printed; the alarm is on the console as always.
TEST_F(DaemonTest, ServicePlaysNoSound)
{
    const FakeUnit warm(FakeUnit::reading("Unit On", "31"));
    writeSettings(quietSettings({u"AC Devices="_s + warm.address(), u"Play=True"_s}));
    DaemonProcess daemon({u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(waitForFirstCycle(daemon));
    const QByteArray maps = readBytes(u"/proc/%1/maps"_s.arg(daemon.pid()));
    EXPECT_FALSE(maps.contains("libtocsinel_sound"));
    EXPECT_FALSE(maps.contains("libQt6Multimedia"));
    daemon.signal(SIGTERM);
    ASSERT_TRUE(daemon.waitForExit(10000));
    EXPECT_EQ(daemon.exitCode(), 0);
    const QByteArray printed = (daemon.standardOutput() + daemon.standardError()).toLower();
    EXPECT_EQ(printed.count("> air conditioner alarm!"), 1);
    for (const char* word : {"sound", "audio", "alsa", "pulse", "wav"})
        EXPECT_FALSE(printed.contains(word)) << word << " in\n" << printed.toStdString();
}

// Colours only on a terminal: the same cycle on a pseudo-terminal and on a pipe.
TEST_F(DaemonTest, ColoursOnlyOnATerminal)
{
    const FakeUnit unit(FakeUnit::reading("Unit On", "23.5"));
    writeSettings(quietSettings({u"AC Devices="_s + unit.address()}));
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    QByteArray onTerminal;
    QByteArray onPipe;
    for (const bool terminal : {true, false}) {
        DaemonProcess daemon({u"--data-dir"_s, dataDir()},
                             terminal ? QString::fromLocal8Bit(name) : QString());
        ASSERT_TRUE(daemon.started());
        ASSERT_TRUE(waitForFirstCycle(daemon));
        daemon.signal(SIGTERM);
        ASSERT_TRUE(daemon.waitForExit(10000));
        onPipe = daemon.standardOutput();
    }
    char buffer[4096];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        onTerminal.append(buffer, n);
    }
    ::close(master);
    ::close(slave);
    EXPECT_TRUE(onTerminal.contains(" Temperature: \x1b[97m23.5\x1b[0m\n"))
        << onTerminal.toStdString();
    EXPECT_TRUE(onTerminal.contains("\x1b[92m")) << onTerminal.toStdString();
    EXPECT_TRUE(onPipe.contains(" Temperature: 23.5\n")) << onPipe.toStdString();
    EXPECT_FALSE(onPipe.contains('\x1b'));
}

// --- --help and --version of both programs, without a display ---------------------------------

struct InformationCase
{
    const char* name;
    const char* program; // the environment variable naming it
    QStringList arguments;
    int exitCode;
    QString outputStart;
};

void PrintTo(const InformationCase& c, std::ostream* out)
{
    *out << c.name;
}

class InformationTest : public ::testing::TestWithParam<InformationCase>
{
};

TEST_P(InformationTest, AnsweredOnStandardOutputWithoutADisplay)
{
    const InformationCase& c = GetParam();
    const QString program = QString::fromLocal8Bit(qgetenv(c.program));
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << c.program << " does not name a program (built without the window?)";
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);
    process.setProcessEnvironment(env);
    process.start(program, c.arguments);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode) << process.readAllStandardError().toStdString();
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    if (c.outputStart.isEmpty())
        EXPECT_TRUE(output.isEmpty()) << output.toStdString();
    else
        EXPECT_TRUE(output.startsWith(c.outputStart)) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, InformationTest,
    ::testing::Values(
        InformationCase{
            "WindowVersion", "TOCSINEL_PROGRAM", {u"--version"_s}, 0, u"Tocsinel 5.0\n"_s},
        InformationCase{
            "WindowHelp", "TOCSINEL_PROGRAM", {u"--help"_s}, 0, u"Usage: tocsinel [/auto]\n"_s},
        // Any other argument keeps its meaning: "/auto" still wants a display.
        InformationCase{"WindowAutoStillNeedsADisplay", "TOCSINEL_PROGRAM", {u"/auto"_s}, 1, u""_s},
        InformationCase{
            "ServiceVersion", "TOCSINEL_DAEMON", {u"--version"_s}, 0, u"Tocsinel 5.0\n"_s},
        InformationCase{"ServiceHelp", "TOCSINEL_DAEMON", {u"--help"_s}, 0, u"Usage: "_s},
        InformationCase{"ServiceUsageErrorWithOnce",
                        "TOCSINEL_DAEMON",
                        {u"--once"_s, u"--fast"_s},
                        3,
                        u"TOCSINEL UNKNOWN - Unknown option 'fast'.\n"_s}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what peers write, and lines after the last snapshot ------------------------------------

// The bytes a terminal would act on: C0 controls but tab and LF (CR only before LF), DEL, and
// C1 controls in UTF-8.
QString controlBytesIn(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool lineEnd =
            byte == '\n' || (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n');
        const bool c1 =
            byte == 0xc2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0xa0;
        if (((byte < 0x20 && byte != '\t') || byte == 0x7f || c1) && !lineEnd)
            return u"byte %1 at %2 of: %3"_s.arg(byte).arg(i).arg(QString::fromUtf8(bytes));
    }
    return {};
}

// A unit whose status would retitle and clear the terminal, ring it and move its cursor: the
// service's output, its log and its single-check summary hold none of it.
TEST_F(DaemonTest, PeerControlCharactersReachNoTerminal)
{
    const FakeUnit unit(FakeUnit::reading("\x1b]0;pwned\x07On\x1b[2J\xc2\x9b"
                                          "5A\x7f\x08!",
                                          "23.5"));
    writeSettings(quietSettings({u"AC Devices="_s + unit.address(), u"Check Interval=600"_s}));
    const QByteArray shown = "> " + unit.address().toUtf8() +
                             " Status: \xef\xbf\xbdOn\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
                             "\xef\xbf\xbd!";
    {
        DaemonProcess daemon({u"--data-dir"_s, dataDir()});
        ASSERT_TRUE(daemon.started());
        ASSERT_TRUE(waitForFirstCycle(daemon)) << daemon.standardError().toStdString();
        daemon.signal(SIGTERM);
        ASSERT_TRUE(daemon.waitForExit(10000));
        const QByteArray output = daemon.standardOutput();
        EXPECT_EQ(controlBytesIn(output), QString());
        EXPECT_TRUE(output.contains(shown + "\n")) << output.toStdString();
        const QByteArray log = readBytes(logPath());
        EXPECT_EQ(controlBytesIn(log), QString());
        EXPECT_EQ(log.count(shown + "\r\n"), 2) << log.toStdString();
    }
    DaemonProcess once({u"--once"_s, u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(once.started());
    ASSERT_TRUE(once.waitForExit(60000));
    const QByteArray summary = once.standardOutput();
    EXPECT_EQ(controlBytesIn(summary), QString());
    EXPECT_TRUE(summary.contains("\xef\xbf\xbdOn\xef\xbf\xbd")) << summary.toStdString();
    EXPECT_EQ(controlBytesIn(once.standardError()), QString());
}

// A history that cannot be written is said after the ping check's snapshot. A single check
// says it on standard error and writes it to log.txt as a snapshot of its own.
TEST_F(DaemonTest, OnceSaysAFailureAfterTheLastSnapshotOnStandardError)
{
    writeSettings(quietSettings({u"Ping Devices=127.0.0.1"_s}));
    {
        DaemonProcess first({u"--once"_s, u"--data-dir"_s, dataDir()});
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(first.waitForExit(60000));
    }
    const QString history = dataDir() + u"/history.sqlite"_s;
    ASSERT_TRUE(QFileInfo::exists(history));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(history).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    DaemonProcess once({u"--once"_s, u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(once.started());
    const bool ended = once.waitForExit(60000);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(ended);

    const QByteArray error = once.standardError();
    EXPECT_THAT(error.toStdString(),
                ::testing::HasSubstr("tocsineld: History not recorded: database locked"));
    const QByteArray log = readBytes(logPath());
    const qsizetype own = log.lastIndexOf("Log Count: 3\r\n");
    ASSERT_GT(own, 0) << log.toStdString();
    EXPECT_TRUE(log.mid(own).contains("> History not recorded: database locked"))
        << log.toStdString();
    EXPECT_EQ(log.count("> History not recorded"), 1);
}

// A log that cannot be written (here a folder where log.txt should be) is said once on the
// service's output, however many checks fail to write it, and once by a single check.
TEST_F(DaemonTest, ALogThatCannotBeWrittenIsSaidOnce)
{
    const FakeUnit unit(FakeUnit::reading("Unit On", "23.5"));
    writeSettings(quietSettings({u"AC Devices="_s + unit.address(), u"Check Interval=600"_s}));
    ASSERT_TRUE(QDir().mkpath(logPath()));
    const QByteArray said = "> Cannot write the log " + QFile::encodeName(logPath()) + ":";
    {
        DaemonProcess daemon({u"--data-dir"_s, dataDir()});
        ASSERT_TRUE(daemon.started());
        ASSERT_TRUE(waitForFirstCycle(daemon)) << daemon.standardError().toStdString();
        ASSERT_TRUE(runCycle(daemon));
        daemon.signal(SIGTERM);
        ASSERT_TRUE(daemon.waitForExit(10000));
        const QByteArray output = daemon.standardOutput();
        EXPECT_EQ(output.count(said), 1) << output.toStdString();
        EXPECT_EQ(output.count(" Temperature: 23.5\n"), 2);
    }
    DaemonProcess once({u"--once"_s, u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(once.started());
    ASSERT_TRUE(once.waitForExit(60000));
    EXPECT_EQ(once.standardError().count(said.mid(2)), 1) << once.standardError().toStdString();
}

} // namespace

// --- --test-mail ------------------------------------------------------------------------------

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One test message through a real mail server (Exim) on loopback: delivered with the right
// password, refused with a wrong one; the exit code says which.
TEST_F(DaemonTest, TestMailThroughARealMailServer)
{
    const QString reason = LoopbackMailServer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    LoopbackMailServer server;
    ASSERT_EQ(server.failure(), QString()) << server.failure().toStdString();
    const auto mailSettings = [&](const QString& password) {
        return quietSettings({u"Mail Server="_s + server.url(), u"Mail From=monitor@example.test"_s,
                              u"Mail To="_s + LoopbackMailServer::inboxAddress(),
                              u"Mail User="_s + LoopbackMailServer::user(),
                              u"Mail Password="_s + password,
                              u"Mail CA File="_s + LoopbackMailServer::authorityFile()});
    };

    writeSettings(mailSettings(u"not-the-password"_s));
    {
        DaemonProcess daemon({u"--test-mail"_s, u"--data-dir"_s, dataDir()});
        ASSERT_TRUE(daemon.started());
        ASSERT_TRUE(daemon.waitForExit(60000));
        EXPECT_EQ(daemon.exitCode(), 1);
        const QByteArray output = daemon.standardOutput();
        EXPECT_TRUE(output.startsWith("Mail not sent: login refused")) << output.toStdString();
        EXPECT_EQ(output.count('\n'), 1) << output.toStdString();
        EXPECT_FALSE(output.contains("not-the-password"));
        EXPECT_THAT(server.log().toStdString(), Not(HasSubstr(" <= ")));
    }

    writeSettings(mailSettings(LoopbackMailServer::password()));
    DaemonProcess daemon({u"--test-mail"_s, u"--data-dir"_s, dataDir()});
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(daemon.waitForExit(60000));
    EXPECT_EQ(daemon.exitCode(), 0) << daemon.standardOutput().toStdString();
    EXPECT_EQ(daemon.standardOutput(), "Test mail sent to inbox@localhost.\n");
    const QByteArrayList messages = server.waitForMessages(1, std::chrono::seconds(60));
    ASSERT_EQ(messages.size(), 1) << server.log().toStdString();
    EXPECT_THAT(DeliveredMail(messages[0]).value("Subject").toStdString(),
                ::testing::StartsWith("Tocsinel: Test message ("));
    EXPECT_THAT(server.log().toStdString(), HasSubstr("P=esmtpsa X=TLS"));
}

} // namespace
