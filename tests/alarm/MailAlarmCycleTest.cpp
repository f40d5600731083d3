// Whole alarms of the monitor core's check cycle reaching the channels beyond this machine: a
// silent host's ping alarm delivered by a real mail server (Exim) and posted to an Alertmanager
// peer; a wrong mail password and a mail server that stalls after EHLO, each said in one red
// line while the cycle hands over within the mail channel's bound and the next check starts on
// time.
#include "alarm/ChannelMonitor.h"
#include "support/AlarmOutputsRecorder.h"
#include "support/DeliveredMail.h"
#include "support/FakeUnit.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackMailServer.h"
#include "support/NetnsLab.h"
#include "support/QtPrinters.h"

#include "net/RawTcpServer.h"

#include "alarm/AlertmanagerChannel.h"
#include "alarm/MailChannel.h"
#include "console/EventConsole.h"
#include "monitor/CheckCycle.h"
#include "monitor/Monitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using ::testing::HasSubstr;

namespace {

class MailAlarmCycleTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_channel.ok()); }

    // A monitor that pings and reads nothing but what "lines" add, posts no script and dials
    // nobody; every console line that names the mail is kept.
    std::unique_ptr<Monitor> monitor(const QStringList& lines) { return m_channel.make(lines); }

    // The mail keys of a client that may send to "server" ("password" instead of the right one).
    static QStringList mailLines(const QString& server,
                                 const QString& password = LoopbackMailServer::password())
    {
        return {u"Mail Server="_s + server,
                u"Mail From=monitor@example.test"_s,
                u"Mail To="_s + LoopbackMailServer::inboxAddress(),
                u"Mail User="_s + LoopbackMailServer::user(),
                u"Mail Password="_s + password,
                u"Mail CA File="_s + LoopbackMailServer::authorityFile()};
    }

    // Runs one cycle and waits for its posts to end.
    static bool runCycle(Monitor& monitor) { return ChannelMonitor::runCycle(monitor); }

    ChannelMonitor m_channel{u"Mail"_s};
    AlarmOutputsRecorder& m_outputs = m_channel.outputs();
    QStringList& m_mailLines = m_channel.lines();
};

QString withLineFeeds(QString text)
{
    return text.replace(u"\r\n"_s, u"\n"_s);
}

TEST_F(MailAlarmCycleTest, SilentHostAlarmReachesTheMailboxAndAlertmanager)
{
    const QString reason = LoopbackMailServer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    NetnsLab lab(u"mailalarm"_s);
    ASSERT_EQ(lab.failure(), QString()) << lab.failure().toStdString();
    // The monitor's workers, the mail server and the Alertmanager peer all live in the
    // sender's namespace, whose loopback they share; the silent host is one hop away.
    NetnsLab::Inside inside(lab);
    ASSERT_TRUE(inside.entered());
    LoopbackMailServer server;
    ASSERT_EQ(server.failure(), QString()) << server.failure().toStdString();
    LoopbackHttpServer alertmanager([](const httplib::Request&, httplib::Response&) {});

    auto m = monitor(QStringList{u"Ping Devices="_s + NetnsLab::silentAddress(),
                                 u"Alertmanager URL="_s + alertmanager.url()} +
                     mailLines(server.url()));
    ASSERT_TRUE(runCycle(*m));

    const QByteArrayList messages = server.waitForMessages(1, 60s);
    ASSERT_EQ(messages.size(), 1) << server.log().toStdString();
    const DeliveredMail mail(messages[0]);
    EXPECT_EQ(mail.value("Subject"),
              u"Tocsinel: Ping ALARM! ("_s + MailChannel::hostName() + u")"_s);
    const QString body = QString::fromUtf8(mail.body());
    EXPECT_THAT(body.toStdString(), HasSubstr("> Ping ALARM!"));
    EXPECT_THAT(body.toStdString(), HasSubstr(NetnsLab::silentAddress().toStdString()));
    EXPECT_THAT(server.log().toStdString(), HasSubstr("P=esmtpsa X=TLS"));

    // The same alarm at Alertmanager; the console it carries (taken when the check ended)
    // goes on from the text the mail carries (taken at the alarm).
    const auto posts = alertmanager.requestsTo("/api/v2/alerts");
    ASSERT_FALSE(posts.empty());
    const QJsonArray alerts =
        QJsonDocument::fromJson(QByteArray::fromStdString(posts[0].body)).array();
    ASSERT_EQ(alerts.size(), 1);
    const QJsonObject alert = alerts[0].toObject();
    EXPECT_EQ(alert[u"labels"_s][u"alertname"_s].toString(), u"TocsinelPingAlarm"_s);
    EXPECT_THAT(alert[u"annotations"_s][u"failed"_s].toString().toStdString(),
                HasSubstr(NetnsLab::silentAddress().toStdString()));
    const QString console = withLineFeeds(alert[u"annotations"_s][u"console"_s].toString());
    EXPECT_TRUE(console.startsWith(withLineFeeds(body).trimmed()))
        << "mail:\n"
        << body.toStdString() << "\nconsole:\n"
        << console.toStdString();

    // Sent without a word on the console.
    EXPECT_TRUE(m_mailLines.isEmpty()) << m_mailLines.join(u'\n').toStdString();
}

TEST_F(MailAlarmCycleTest, WrongPasswordIsOneRedLineAndTheAlarmGoesOn)
{
    const QString reason = LoopbackMailServer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    LoopbackMailServer server;
    ASSERT_EQ(server.failure(), QString()) << server.failure().toStdString();
    FakeUnit hot(FakeUnit::reading("Running", "35.5"));
    auto m = monitor(QStringList{u"AC Devices="_s + hot.address()} +
                     mailLines(server.url(), u"not-the-password"_s));
    ASSERT_TRUE(runCycle(*m));
    ASSERT_EQ(m_mailLines.size(), 1) << m_mailLines.join(u'\n').toStdString();
    EXPECT_TRUE(m_mailLines[0].startsWith(u"red Mail not sent: login refused"_s))
        << m_mailLines[0].toStdString();
    EXPECT_FALSE(m_mailLines[0].contains(u"not-the-password"_s));
    // The alarm's own steps all happened.
    EXPECT_EQ(m_outputs.restoreCount(), 1);
    EXPECT_EQ(m_outputs.notifications().size(), 1);
    EXPECT_THAT(m->console().consoleText().toStdString(), HasSubstr("Air Conditioner ALARM!"));
    EXPECT_TRUE(server.messages().isEmpty());
}

TEST_F(MailAlarmCycleTest, StallingMailServerHoldsTheCycleNoLongerThanItsBound)
{
    // Greets, answers EHLO, then says nothing more, on every connection.
    RawTcpServer stalling(RawTcpServer::mailStallAfterEhlo());
    const QString server = stalling.url().replace(u"http://"_s, u"smtp://"_s).chopped(1);
    FakeUnit hot(FakeUnit::reading("Running", "35.5"));
    auto m = monitor(QStringList{u"AC Devices="_s + hot.address(), u"Check Interval=10"_s} +
                     mailLines(server));
    CheckCycle& cycle = m->cycle();
    const int interval = 10;
    const auto bound = MailChannel::bound(u"1"_s);
    QSignalSpy started(&cycle, &CheckCycle::cycleStarted);

    QElapsedTimer clock;
    clock.start();
    cycle.startManualCheck();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cycle.manualCheckEnabled() && !cycle.cycleRunning(); },
                                120000));
    const qint64 handedOver = clock.elapsed();
    // The alarm's wait for the mail ends with the mail's own time-out, and never later than
    // its bound (a little more for the check itself on a loaded machine).
    EXPECT_LT(handedOver, std::chrono::milliseconds(bound).count() + 15000);
    ASSERT_EQ(m_mailLines.size(), 1) << m_mailLines.join(u'\n').toStdString();
    EXPECT_EQ(m_mailLines[0], u"red Mail not sent: timed out"_s);
    EXPECT_EQ(stalling.connectionCount(), 1);

    // The countdown starts afresh at the hand-over: the next check begins an interval later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() >= 2; }, (interval + 60) * 1000));
    const qint64 next = clock.elapsed() - handedOver;
    EXPECT_GE(next, interval * 1000 - 1000);
    EXPECT_LT(next, interval * 1000 + 15000);
    // Its alarm's mail fails in its own single line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cycle.manualCheckEnabled() && !cycle.cycleRunning(); },
                                120000));
    EXPECT_EQ(m_mailLines.size(), 2) << m_mailLines.join(u'\n').toStdString();
    EXPECT_EQ(stalling.connectionCount(), 2);
}

} // namespace
