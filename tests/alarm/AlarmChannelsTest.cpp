// The alarm channels of the monitor core. The desktop notification's request: the alarm line and
// the units that failed, after the alarm's other steps, unless "Notify" is off. Prometheus
// Alertmanager: the alerts' state from check to check, the URL
// list, and whole check cycles against a real prometheus-alertmanager started on loopback (a
// hot fake unit raises the temperature alarm, a cool one resolves it), one of a cluster of two
// down, and a peer that never answers while the cycle goes on.
#include "alarm/ChannelMonitor.h"
#include "support/AlarmOutputsRecorder.h"
#include "support/DrippingHttpServer.h"
#include "support/FakeUnit.h"
#include "support/FreePort.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"

#include "alarm/AlertmanagerAlerts.h"
#include "alarm/AlertmanagerChannel.h"
#include "console/EventConsole.h"
#include "monitor/CheckCycle.h"
#include "monitor/Monitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using ::testing::ElementsAre;

namespace {

QJsonArray alertsOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).array();
}

AlarmReport report(AlarmKind kind, bool raised, QStringList failed = {})
{
    return AlarmReport{kind, raised, std::move(failed), u"> console"_s};
}

TEST(AlertmanagerAlertsTest, StartKeptWhileRaisedEndSetWhenNoLonger)
{
    AlertmanagerAlerts alerts;
    const QDateTime t0 = QDateTime::fromString(u"2024-05-01T10:00:00Z"_s, Qt::ISODate);
    const auto hold = std::chrono::seconds(600);
    // Never raised: nothing to send, not even a resolved alert.
    alerts.takeCheck(report(AlarmKind::Ping, false), t0);
    EXPECT_TRUE(alerts.empty());

    alerts.takeCheck(report(AlarmKind::Ping, true, {u"10.0.0.9"_s}), t0);
    alerts.takeCheck(report(AlarmKind::Ping, true, {u"10.0.0.9"_s, u"10.0.0.7"_s}), t0.addSecs(60));
    QJsonArray sent = alertsOf(alerts.body(u"srv1"_s, u" Room 2 "_s, t0.addSecs(60), hold));
    ASSERT_EQ(sent.size(), 1);
    QJsonObject alert = sent[0].toObject();
    EXPECT_EQ(alert[u"labels"_s].toObject().toVariantMap(),
              (QVariantMap{{u"alertname"_s, u"TocsinelPingAlarm"_s},
                           {u"instance"_s, u"srv1"_s},
                           {u"room"_s, u"Room 2"_s}}));
    EXPECT_EQ(alert[u"startsAt"_s].toString(), u"2024-05-01T10:00:00.000Z"_s);
    // Firing: it ends only well after the next post is due.
    EXPECT_EQ(alert[u"endsAt"_s].toString(), u"2024-05-01T10:11:00.000Z"_s);
    EXPECT_EQ(alert[u"annotations"_s].toObject()[u"failed"_s].toString(), u"10.0.0.9\n10.0.0.7"_s);
    EXPECT_EQ(alert[u"annotations"_s].toObject()[u"console"_s].toString(), u"> console"_s);

    // The temperature alarm joins; a blank room is no label.
    alerts.takeCheck(report(AlarmKind::AirConditioner, true), t0.addSecs(90));
    alerts.takeCheck(report(AlarmKind::Ping, false), t0.addSecs(120));
    sent = alertsOf(alerts.body(u"srv1"_s, u"  "_s, t0.addSecs(120), hold));
    ASSERT_EQ(sent.size(), 2);
    alert = sent[0].toObject();
    EXPECT_FALSE(alert[u"labels"_s].toObject().contains(u"room"_s));
    EXPECT_EQ(alert[u"startsAt"_s].toString(), u"2024-05-01T10:00:00.000Z"_s);
    EXPECT_EQ(alert[u"endsAt"_s].toString(), u"2024-05-01T10:02:00.000Z"_s);
    EXPECT_EQ(sent[1].toObject()[u"labels"_s].toObject()[u"alertname"_s].toString(),
              u"TocsinelTemperatureAlarm"_s);

    // A post made before the resolution does not count as having delivered it.
    alerts.deliveredUpTo(t0.addSecs(119));
    EXPECT_EQ(alertsOf(alerts.body(u"srv1"_s, {}, t0.addSecs(130), hold)).size(), 2);
    alerts.deliveredUpTo(t0.addSecs(130));
    sent = alertsOf(alerts.body(u"srv1"_s, {}, t0.addSecs(130), hold));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject()[u"labels"_s].toObject()[u"alertname"_s].toString(),
              u"TocsinelTemperatureAlarm"_s);

    // Raised again: a new episode with a start of its own.
    alerts.takeCheck(report(AlarmKind::Ping, true), t0.addSecs(600));
    sent = alertsOf(alerts.body(u"srv1"_s, {}, t0.addSecs(600), hold));
    EXPECT_EQ(sent[0].toObject()[u"startsAt"_s].toString(), u"2024-05-01T10:10:00.000Z"_s);
}

TEST(AlertmanagerAlertsTest, UrlList)
{
    struct Case
    {
        QString text;
        QStringList valid;
        QStringList invalid;
    };
    const QList<Case> cases{
        {u""_s, {}, {}},
        {u" ; ;"_s, {}, {}},
        {u"http://127.0.0.1:9093"_s, {u"http://127.0.0.1:9093"_s}, {}},
        {u" http://a:9093/ ; HTTPS://b/am ;http://a:9093/"_s,
         {u"http://a:9093/"_s, u"HTTPS://b/am"_s},
         {}},
        {u"127.0.0.1:9093;ftp://h/;http://;http://h/?x=1;http://u:p@h/"_s,
         {},
         {u"127.0.0.1:9093"_s, u"ftp://h/"_s, u"http://"_s, u"http://h/?x=1"_s,
          u"http://u:p@h/"_s}},
    };
    for (const Case& c : cases) {
        const AlertmanagerChannel::UrlList list = AlertmanagerChannel::parseUrls(c.text);
        EXPECT_EQ(list.valid, c.valid) << c.text.toStdString();
        EXPECT_EQ(list.invalid, c.invalid) << c.text.toStdString();
    }
}

// A real Alertmanager on a free loopback port, with a route that sends nowhere and storage of
// its own; it is killed at the end.
class RealAlertmanager
{
public:
    RealAlertmanager()
    {
        m_port = freeLoopbackPort();
        const QString config = m_dir.filePath(u"alertmanager.yml"_s);
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("route:\n  receiver: nowhere\nreceivers:\n  - name: nowhere\n");
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(
            u"prometheus-alertmanager"_s,
            {u"--config.file="_s + config, u"--storage.path="_s + m_dir.filePath(u"data"_s),
             u"--web.listen-address=127.0.0.1:%1"_s.arg(m_port), u"--cluster.listen-address="_s});
    }
    ~RealAlertmanager()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    static bool installed()
    {
        return !QStandardPaths::findExecutable(u"prometheus-alertmanager"_s).isEmpty();
    }

    QString url() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }

    /// Waits until it answers on /-/ready.
    bool waitReady()
    {
        return QTest::qWaitFor([&] { return get(u"/-/ready"_s).has_value(); }, 60000);
    }

    /// The alerts it holds with that name (GET /api/v2/alerts).
    QJsonArray alerts(const QString& name) const
    {
        QJsonArray found;
        const std::optional<QByteArray> body = get(u"/api/v2/alerts"_s);
        for (const QJsonValue& alert : QJsonDocument::fromJson(body.value_or("[]")).array())
            if (alert[u"labels"_s][u"alertname"_s].toString() == name)
                found.append(alert);
        return found;
    }

    QString output() { return QString::fromUtf8(m_process.readAll()); }

private:
    std::optional<QByteArray> get(const QString& path) const
    {
        httplib::Client client("127.0.0.1", m_port);
        client.set_connection_timeout(2);
        client.set_read_timeout(5);
        const auto result = client.Get(path.toStdString());
        if (!result || result->status != 200)
            return std::nullopt;
        return QByteArray::fromStdString(result->body);
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

class AlertmanagerCycleTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_channel.ok()); }

    // A monitor over a settings file that pings nothing, posts no script and dials nobody (a
    // time-out of 2 s unless "lines" give one); every Alertmanager line is kept, whichever
    // cycle's console it lands on.
    std::unique_ptr<Monitor> monitor(const QStringList& lines)
    {
        return m_channel.make(lines + QStringList{u"Timeout=2"_s});
    }

    // Runs one cycle and waits for its posts to end.
    static bool runCycle(Monitor& monitor) { return ChannelMonitor::runCycle(monitor, 60000); }

    ChannelMonitor m_channel{u"Alertmanager"_s};
    AlarmOutputsRecorder& m_outputs = m_channel.outputs();
    QStringList& m_lines = m_channel.lines();
};

TEST_F(AlertmanagerCycleTest, FiringThenResolvedInARealAlertmanagerWithOneOfTwoDown)
{
    if (!RealAlertmanager::installed())
        GTEST_SKIP() << "prometheus-alertmanager is not installed (scripts/setup.sh test)";
    RealAlertmanager alertmanager;
    ASSERT_TRUE(alertmanager.waitReady()) << alertmanager.output().toStdString();
    const QString down = u"http://127.0.0.1:%1/"_s.arg(freeLoopbackPort());

    // Hot in two cycles (a status and a temperature request each), then cool.
    const FakeUnit::Answer hot = FakeUnit::reading("Running", "35.5");
    FakeUnit unit({hot, hot, hot, hot, FakeUnit::reading("Running", "21.0")});
    auto m = monitor({u"AC Devices="_s + unit.address(),
                      u"Alertmanager URL="_s + alertmanager.url() + u" ; "_s + down,
                      u"Room Name=Server Room 2"_s});

    ASSERT_TRUE(runCycle(*m));
    QJsonArray firing = alertmanager.alerts(u"TocsinelTemperatureAlarm"_s);
    ASSERT_EQ(firing.size(), 1);
    const QJsonObject alert = firing[0].toObject();
    EXPECT_EQ(alert[u"status"_s][u"state"_s].toString(), u"active"_s);
    EXPECT_EQ(alert[u"labels"_s][u"instance"_s].toString(), QSysInfo::machineHostName());
    EXPECT_EQ(alert[u"labels"_s][u"room"_s].toString(), u"Server Room 2"_s);
    EXPECT_EQ(alert[u"annotations"_s][u"failed"_s].toString(),
              unit.address() + u" (35.5 \u00B0C)"_s);
    EXPECT_THAT(alert[u"annotations"_s][u"console"_s].toString().toStdString(),
                ::testing::HasSubstr("Air Conditioner ALARM!"));
    EXPECT_TRUE(alertmanager.alerts(u"TocsinelPingAlarm"_s).isEmpty());
    const QString startsAt = alert[u"startsAt"_s].toString();

    // Still hot: the same alert, started at the first check.
    ASSERT_TRUE(runCycle(*m));
    firing = alertmanager.alerts(u"TocsinelTemperatureAlarm"_s);
    ASSERT_EQ(firing.size(), 1);
    EXPECT_EQ(firing[0][u"startsAt"_s].toString(), startsAt);

    // Cool: resolved, so no longer listed as an alert that fires.
    ASSERT_TRUE(runCycle(*m));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonArray now = alertmanager.alerts(u"TocsinelTemperatureAlarm"_s);
            return now.isEmpty() ||
                   QDateTime::fromString(now[0][u"endsAt"_s].toString(), Qt::ISODateWithMs) <=
                       QDateTime::currentDateTimeUtc();
        },
        10000));

    // The address that is down: one line for the whole episode, not one per post.
    ASSERT_EQ(m_lines.size(), 1) << m_lines.join(u'\n').toStdString();
    EXPECT_THAT(
        m_lines[0].toStdString(),
        ::testing::StartsWith((u"red Alertmanager "_s + down + u" not reached: "_s).toStdString()));
}

TEST_F(AlertmanagerCycleTest, RecoveryAndMalformedEntrySaidOnce)
{
    // A peer that refuses the first post and takes the next ones.
    int posts = 0;
    LoopbackHttpServer peer([&](const httplib::Request&, httplib::Response& response) {
        response.status = ++posts == 1 ? 500 : 200;
    });
    FakeUnit unit(FakeUnit::reading("Running", "40"));
    auto m = monitor(
        {u"AC Devices="_s + unit.address(), u"Alertmanager URL=127.0.0.1:9093;"_s + peer.url()});
    ASSERT_TRUE(runCycle(*m));
    ASSERT_TRUE(runCycle(*m));
    ASSERT_TRUE(runCycle(*m));
    EXPECT_THAT(m_lines,
                ElementsAre(u"red Alertmanager URL \"127.0.0.1:9093\" is not an http:// or "
                            "https:// address: nothing is posted to it."_s,
                            u"red Alertmanager "_s + peer.url() + u" not reached: HTTP 500"_s,
                            u"lime Alertmanager "_s + peer.url() + u" reached again."_s));
    // After each of a cycle's two checks.
    const auto requests = peer.requestsTo("/api/v2/alerts");
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].headers.find("Content-Type")->second, "application/json");
}

TEST_F(AlertmanagerCycleTest, NothingPostedWithoutAnAlarmOrWithoutUrl)
{
    LoopbackHttpServer peer([](const httplib::Request&, httplib::Response&) {});
    FakeUnit cool(FakeUnit::reading("Running", "20"));
    auto m = monitor({u"AC Devices="_s + cool.address(), u"Alertmanager URL="_s + peer.url()});
    ASSERT_TRUE(runCycle(*m));
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_TRUE(m_lines.isEmpty());
}

TEST_F(AlertmanagerCycleTest, PeerThatNeverAnswersDoesNotHoldTheCycle)
{
    // Accepts, then drips header lines for ever.
    const quint16 port = freeLoopbackPort();
    DrippingHttpServer endless("127.0.0.1", port, DrippingHttpServer::statusLineOnly(),
                               "X-Wait: 1\r\n", std::chrono::milliseconds(200));
    ASSERT_TRUE(endless.listening());
    FakeUnit unit(FakeUnit::reading("Running", "40"));
    auto m = monitor({u"AC Devices="_s + unit.address(),
                      u"Alertmanager URL=http://127.0.0.1:%1"_s.arg(port), u"Timeout=5"_s});
    CheckCycle& cycle = m->cycle();
    cycle.startManualCheck();
    // The cycle hands back to counting while the post still hangs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cycle.manualCheckEnabled() && !cycle.cycleRunning(); },
                                60000));
    EXPECT_TRUE(m->alertmanager().busy());
    // The post ends by its time-out, with one line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->alertmanager().busy(); }, 60000));
    ASSERT_EQ(m_lines.size(), 1);
    EXPECT_THAT(m_lines[0].toStdString(), ::testing::HasSubstr("not reached: "));
}

TEST_F(AlertmanagerCycleTest, NotificationNamesTheFailedUnitsUnlessNotifyIsOff)
{
    FakeUnit hot(FakeUnit::reading("Running", "31.5"));
    FakeUnit cool(FakeUnit::reading("Running", "20"));
    FakeUnit lost(FakeUnit::error(404));
    {
        auto m = monitor(
            {u"AC Devices="_s + hot.address() + u";"_s + cool.address() + u";"_s + lost.address()});
        ASSERT_TRUE(runCycle(*m));
        EXPECT_THAT(m_outputs.notifications(),
                    ElementsAre(u"Air Conditioner ALARM!: "_s + hot.address() +
                                u" (31.5 \u00B0C)|"_s + lost.address() + u" (Connection Error)"_s));
        // Restored and sounded first: the notification is the last step.
        EXPECT_EQ(m_outputs.restoreCount(), 1);
    }
    auto m = monitor({u"AC Devices="_s + hot.address(), u"Notify=False"_s});
    ASSERT_TRUE(runCycle(*m));
    EXPECT_EQ(m_outputs.restoreCount(), 2);
    EXPECT_EQ(m_outputs.notifications().size(), 1);
}

} // namespace
