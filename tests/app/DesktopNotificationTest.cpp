// The desktop notification of an alarm against a real notification daemon: dunst on a private
// D-Bus session bus and a virtual X server that the test starts. What dunst received is read
// back with dunstctl; a click (dunstctl action) restores the window. A bus without a
// notification service gives one line, once.
#include "app/DesktopNotifier.h"
#include "app/WindowAlarmOutputs.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gmock/gmock.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A private session bus; its address once it runs.
class PrivateBus
{
public:
    // Starts a fresh dbus-daemon that prints its address on standard output, and takes the first
    // line as the address. If nothing is printed within 30 seconds, the address stays empty, and
    // the tests then fail when they look up the notification service.
    PrivateBus()
    {
        m_process.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (m_process.waitForReadyRead(30000))
            m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    // Kills the daemon and waits for it to end, so no bus process outlives the object that started
    // it.
    ~PrivateBus()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    QString address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};

class DesktopNotificationTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite. At the first tool not found, it records the name and returns
    // before anything is started, so every static pointer stays null and SetUp skips each test.
    // The bus address must be in the environment before the first QDBusConnection::sessionBus()
    // call, which includes the wait at the end of this function.
    static void SetUpTestSuite()
    {
        for (const char* tool : {"dbus-daemon", "Xvfb", "dunst", "dunstctl"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                s_missing = QString::fromLatin1(tool);
                return;
            }
        // The temporary folder holds dunst's configuration file and is removed with it in
        // TearDownTestSuite.
        s_dir = new QTemporaryDir;
        s_bus = new PrivateBus;
        // The window program's notifier takes the session bus: this one, from the start.
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_bus->address().toUtf8());

        // With -displayfd 1, Xvfb picks a free display number itself and writes it on standard
        // output, so no fixed display can clash. A printed "99" becomes ":99".
        s_xvfb = new QProcess;
        s_xvfb->start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s,
                                  u"0"_s, u"800x600x24"_s});
        // An early return here leaves s_dunst null; SetUp then fails its assertion with an empty
        // dunst output.
        if (!s_xvfb->waitForReadyRead(30000))
            return;
        s_display = u":"_s + QString::fromUtf8(s_xvfb->readLine()).trimmed();

        const QString config = s_dir->filePath(u"dunstrc"_s);
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // Critical notifications get a time-out of 0 here, so they stay until they are closed. The
        // first test checks for that 0 in the history.
        file.write("[global]\n  font = DejaVu Sans 10\n  format = \"<b>%s</b>\\n%b\"\n"
                   "  icon_position = left\n  max_icon_size = 64\n"
                   "  width = 400\n  offset = 20x20\n"
                   "[urgency_critical]\n  timeout = 0\n  background = \"#900000\"\n"
                   "  foreground = \"#ffffff\"\n");
        file.close();
        s_dunst = new QProcess;
        // dunst gets the virtual display and the private bus through the same environment that
        // dunstctl uses.
        s_dunst->setProcessEnvironment(environment());
        // With the channels merged, the readAll() in SetUp reports dunst's error output as well.
        s_dunst->setProcessChannelMode(QProcess::MergedChannels);
        s_dunst->start(u"dunst"_s, {u"-config"_s, config});
        // Whether it came up is told by the tests themselves, which find no service otherwise.
        (void)QTest::qWaitFor(
            [] {
                // Polls until something owns the notification service name on the private bus, or
                // 30 seconds have passed.
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    u"org.freedesktop.Notifications"_s);
            },
            30000);
    }

    // Stops dunst before the X server it draws on, and only then the bus. Null pointers are
    // skipped, which covers a missing tool or an early return in SetUpTestSuite.
    static void TearDownTestSuite()
    {
        for (QProcess* process : {s_dunst, s_xvfb}) {
            if (!process)
                continue;
            process->kill();
            process->waitForFinished(10000);
            delete process;
        }
        delete s_bus;
        delete s_dir;
    }

    // Each test is skipped when a tool is missing, and fails at once when no notification service
    // came up.
    void SetUp() override
    {
        if (!s_missing.isEmpty())
            GTEST_SKIP() << s_missing.toStdString() << " is not installed (scripts/setup.sh test)";
        ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
            u"org.freedesktop.Notifications"_s))
            << "dunst did not start: " << (s_dunst ? s_dunst->readAll().toStdString() : "");
    }

    // Copies the test's own environment and points DISPLAY and the session bus at the virtual X
    // server and the private bus. It needs s_bus to exist.
    static QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, s_display);
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, s_bus->address());
        return env;
    }

    // Runs dunstctl to completion, waiting up to 30 seconds, and returns only its standard output.
    // Error output is dropped.
    static QByteArray dunstctl(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(u"dunstctl"_s, arguments);
        process.waitForFinished(30000);
        return process.readAllStandardOutput();
    }

    // Empty when every tool was found.
    inline static QString s_missing;
    inline static QTemporaryDir* s_dir = nullptr;
    inline static PrivateBus* s_bus = nullptr;
    inline static QProcess* s_xvfb = nullptr;
    inline static QProcess* s_dunst = nullptr;
    inline static QString s_display;
};

TEST_F(DesktopNotificationTest, DaemonShowsTheAlarmCriticalWithWhatFailed)
{
    QWidget window;
    WindowAlarmOutputs outputs(&window);
    // The second line holds "<", ">" and "&", so the body check further down shows that they reach
    // dunst as markup entities, with the lines joined by a line break.
    outputs.notifyAlarm(u"Ping ALARM!"_s, {u"10.0.0.9"_s, u"db1 <main> & backup"_s});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return outputs.notifier() && !outputs.notifier()->openIds().isEmpty(); }, 30000));
    // When the variable names an output file, a screenshot of the whole virtual screen is taken a
    // second after the notification is shown, which gives dunst time to draw it.
    if (qEnvironmentVariableIsSet("TOCSINEL_NOTIFICATION_SCREENSHOT")) {
        QProcess::execute(
            u"sh"_s,
            {u"-c"_s, u"sleep 1; DISPLAY=%1 import -window root %2"_s.arg(
                          s_display, qEnvironmentVariable("TOCSINEL_NOTIFICATION_SCREENSHOT"))});
    }

    // Closed notifications go to dunst's history, which dunstctl reads as JSON.
    dunstctl({u"close-all"_s});
    // dunstctl's history JSON keeps its entries under "data"[0]. The wait repeats until the closed
    // notification appears there.
    QJsonObject shown;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonArray history =
                QJsonDocument::fromJson(dunstctl({u"history"_s}))[u"data"_s][0].toArray();
            if (history.isEmpty())
                return false;
            shown = history[0].toObject();
            return true;
        },
        30000));
    // On any failed expectation below, the whole history entry is printed.
    SCOPED_TRACE(QJsonDocument(shown).toJson().toStdString());
    EXPECT_EQ(shown[u"summary"_s][u"data"_s].toString(), u"Ping ALARM!"_s);
    EXPECT_EQ(shown[u"body"_s][u"data"_s].toString(), u"10.0.0.9\ndb1 &lt;main&gt; &amp; backup"_s);
    // dunst's history has no urgency of its own: only this test's critical section sets no
    // time-out (the others keep dunst's 5 and 10 seconds).
    EXPECT_EQ(shown[u"timeout"_s][u"data"_s].toInteger(-1), 0);
    EXPECT_EQ(shown[u"appname"_s][u"data"_s].toString(), QGuiApplication::applicationDisplayName());
    EXPECT_EQ(shown[u"default_action_name"_s][u"data"_s].toString(), u"default"_s);
}

// The window starts hidden, so only the notification's action can make it visible again.
TEST_F(DesktopNotificationTest, ClickRestoresTheWindow)
{
    QWidget window;
    window.hide();
    WindowAlarmOutputs outputs(&window);
    outputs.notifyAlarm(u"Air Conditioner ALARM!"_s, {u"127.0.0.1:8080 (Connection Error)"_s});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return outputs.notifier() && !outputs.notifier()->openIds().isEmpty(); }, 30000));
    ASSERT_FALSE(window.isVisible());
    // The spy is attached only after the notification is open, so it counts just the activation
    // caused by the dunstctl call below.
    QSignalSpy activated(outputs.notifier(), &DesktopNotifier::activated);
    // Asks dunst to invoke the action of the shown notification, as a click would.
    dunstctl({u"action"_s, u"0"_s});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 30000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    // The critical notification never times out, so it is closed here and does not stay on screen
    // into later tests.
    dunstctl({u"close-all"_s});
}

TEST_F(DesktopNotificationTest, WithoutServiceOneLineOnce)
{
    // A second bus on which no notification service is registered.
    PrivateBus bare;
    QDBusConnection bus = QDBusConnection::connectToBus(bare.address(), u"bare"_s);
    ASSERT_TRUE(bus.isConnected());
    {
        // The notifier lives in an inner scope, so it is destroyed before its named connection is
        // dropped at the end of the test.
        DesktopNotifier notifier(u"Tocsinel"_s, QImage(), bus);
        QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
        QSignalSpy shown(&notifier, &DesktopNotifier::shown);
        notifier.notify(u"Ping ALARM!"_s, u"10.0.0.9"_s);
        // The first failed Notify must report the missing service exactly once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return unavailable.count() == 1; }, 30000));
        notifier.notify(u"Ping ALARM!"_s, u"10.0.0.9"_s);
        // The bus answers in order: once a later call is answered, the second Notify was too.
        bus.interface()->isServiceRegistered(u"org.freedesktop.DBus"_s);
        // The replies have already arrived through the blocking call above; processing events lets
        // their handlers run before the counts are checked.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(unavailable.count(), 1);
        EXPECT_EQ(shown.count(), 0);
        // The single message names the service that could not be found.
        EXPECT_THAT(unavailable[0][0].toString().toStdString(),
                    ::testing::HasSubstr("org.freedesktop.Notifications"));
    }
    QDBusConnection::disconnectFromBus(u"bare"_s);
}

} // namespace
