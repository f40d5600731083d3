#include "metrics/MetricsFormat.h"
#include "metrics/MetricsServer.h"
#include "support/FreePort.h"

#include <gmock/gmock.h>
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <optional>
#include <thread>


using namespace std::chrono_literals;

namespace {

/// A Prometheus server started by the test on loopback, with its data in a temporary folder and
/// one scrape job: the test's endpoint, every second. It has no alerting and no remote storage,
/// so it talks to nothing but the endpoint and the test's queries.
class PrometheusServer
{
public:
    PrometheusServer(const QString& program, const MetricsAddress& target)
        : m_port(freeLoopbackPort())
    {
        EXPECT_NE(m_port, 0) << "no free loopback port";
        const QString config = m_dir.filePath(QStringLiteral("prometheus.yml"));
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("global:\n"
                                  "  scrape_interval: 1s\n"
                                  "  scrape_timeout: 1s\n"
                                  "  evaluation_interval: 1s\n"
                                  "scrape_configs:\n"
                                  "  - job_name: tocsinel\n"
                                  "    static_configs:\n"
                                  "      - targets: ['%1']\n")
                       .arg(target.text())
                       .toUtf8());
        file.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {QStringLiteral("--config.file=") + config,
                                  QStringLiteral("--storage.tsdb.path=") +
                                      m_dir.filePath(QStringLiteral("data")),
                                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port)});
        EXPECT_TRUE(m_process.waitForStarted(10000)) << m_process.errorString().toStdString();
    }

    ~PrometheusServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    /// The value of the one series that "query" gives now; none while there is no such series
    /// (or the server does not answer yet).
    std::optional<std::string> value(const QString& query)
    {
        httplib::Client client("127.0.0.1", m_port);
        client.set_connection_timeout(2);
        client.set_read_timeout(5);
        const std::string path =
            "/api/v1/query?query=" + QUrl::toPercentEncoding(query).toStdString();
        const auto answer = client.Get(path.c_str());
        if (!answer || answer->status != 200)
            return std::nullopt;
        const QJsonArray result = QJsonDocument::fromJson(QByteArray::fromStdString(answer->body))
                                      .object()[QStringLiteral("data")]
                                      .toObject()[QStringLiteral("result")]
                                      .toArray();
        if (result.size() != 1)
            return std::nullopt;
        return result[0].toObject()[QStringLiteral("value")].toArray()[1].toString().toStdString();
    }

    /// Waits until "query" gives "expected" (polling the server's API); false after a minute.
    bool waitFor(const QString& query, const std::string& expected)
    {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            if (m_process.state() != QProcess::Running)
                return false;
            if (value(query) == expected)
                return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    /// What the server printed, for a failure message.
    std::string output()
    {
        m_process.waitForReadyRead(100);
        return m_process.readAll().toStdString();
    }

private:
    QTemporaryDir m_dir;
    quint16 m_port;
    QProcess m_process;
};

// Hosts, comments and status texts that a careless exposition would break the whole scrape
// with, beside plain ones; one host watch-only and one listed twice.
MetricsSnapshot hostileSnapshot()
{
    MetricsSnapshot snapshot;
    snapshot.version = QStringLiteral("5.0");
    snapshot.units = {{QStringLiteral("http://127.0.0.1:8080"), 23.5, true, false,
                       QStringLiteral("Fan \"2\" Fault")},
                      {QStringLiteral("unit\\\n\"2\""), std::nullopt, false, false,
                       QStringLiteral("Connection Error\n# TYPE x counter")}};
    snapshot.hosts = {
        {QStringLiteral("alpha"), true, 0.000031, QStringLiteral("core switch"), false, 1},
        {QStringLiteral("beta"), false, std::nullopt, QStringLiteral("rack 2"), true, 3},
        {QStringLiteral("q\"uote\\slash\nline{brace}"), true, 0.003,
         QStringLiteral("a,b=\"c\"} 1\nfake_metric 2"), false, 2},
        {QStringLiteral("K\u00fcche"), true, 0.004, QStringLiteral("\u673a\u623f"), false, 1},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), true, 0.005, QString(), false, 1},
        {QString(10000, QLatin1Char('h')), true, 0.006, QString(5000, QLatin1Char('c')), false, 1},
        {QStringLiteral("alpha"), false, std::nullopt, QStringLiteral("core switch"), false, 3}};
    snapshot.alarmTemperatureCelsius = 26.5;
    snapshot.pingAlarms = 2;
    return snapshot;
}

// One GET of the endpoint's /metrics, as a scraper sees it.
QByteArray scrape(const MetricsServer& server)
{
    httplib::Client client("127.0.0.1", server.address().port);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    const auto answer = client.Get("/metrics");
    EXPECT_TRUE(answer && answer->status == 200);
    return answer ? QByteArray::fromStdString(answer->body) : QByteArray();
}

// Runs promtool with "arguments" and "input" on its standard input; empty when it succeeded,
// else what it said.
std::string promtoolProblems(const QStringList& arguments, const QByteArray& input = {},
                             const QString& folder = {})
{
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        promtool.setWorkingDirectory(folder);
    promtool.start(QStringLiteral("promtool"), arguments);
    if (!promtool.waitForStarted(10000))
        return "promtool did not start";
    promtool.write(input);
    promtool.closeWriteChannel();
    if (!promtool.waitForFinished(60000))
        return "promtool did not finish";
    if (promtool.exitStatus() == QProcess::NormalExit && promtool.exitCode() == 0)
        return {};
    return "exit " + std::to_string(promtool.exitCode()) + ": " + promtool.readAll().toStdString();
}

bool havePromtool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("promtool")).isEmpty();
}

constexpr const char* NoPromtool = "promtool is not installed (Debian package prometheus)";

} // namespace

// What the endpoint really sends, hostile lines and process figures included, passes
// Prometheus's own parser and linter.
TEST(Promtool, aRealScrapeWithHostileHostLinesPassesCheckMetrics)
{
    if (!havePromtool())
        GTEST_SKIP() << NoPromtool << ": the scrape was not checked by promtool";
    MetricsServer server(MetricsAddress::loopback(0));
    server.publish(hostileSnapshot());
    const QByteArray body = scrape(server);
    ASSERT_THAT(body.toStdString(), ::testing::HasSubstr("\nprocess_start_time_seconds "));
    ASSERT_THAT(body.toStdString(), ::testing::HasSubstr("tocsinel_host_packet_loss_ratio{"));
    EXPECT_EQ(promtoolProblems({QStringLiteral("check"), QStringLiteral("metrics")}, body), "");
}

// The example alerting rules are valid, and fire on the series they are meant for (the unit
// tests in tests/metrics/data, run by promtool).
TEST(Promtool, exampleAlertingRulesAreValidAndFireAsMeant)
{
    if (!havePromtool())
        GTEST_SKIP() << NoPromtool << ": the example alerting rules were not checked";
    EXPECT_EQ(promtoolProblems({QStringLiteral("check"), QStringLiteral("rules"),
                                QString::fromUtf8(TOCSINEL_EXAMPLE_ALERTS)}),
              "");
    EXPECT_EQ(promtoolProblems({QStringLiteral("test"), QStringLiteral("rules"),
                                QStringLiteral("tocsinel-alerts.test.yml")},
                               {}, QString::fromUtf8(TOCSINEL_METRICS_TEST_DATA)),
              "");
}

TEST(PrometheusScrape, aRealPrometheusServerScrapesTheEndpoint)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    if (program.isEmpty())
        GTEST_SKIP() << "prometheus is not installed (Debian package prometheus): the endpoint "
                        "was not scraped by a real Prometheus server";

    const MetricsSnapshot snapshot = hostileSnapshot();
    MetricsServer server(MetricsAddress::loopback(0));
    server.publish(snapshot);
    PrometheusServer prometheus(program, server.address());

    ASSERT_TRUE(prometheus.waitFor(QStringLiteral("up{job=\"tocsinel\"}"), "1"))
        << "no successful scrape within a minute:\n"
        << prometheus.output();
    // Every sample of the exposition was taken in, the hostile lines' and the process
    // figures' too.
    const QList<QByteArray> lines = scrape(server).split('\n');
    const auto samples = std::count_if(lines.cbegin(), lines.cend(), [](const QByteArray& line) {
        return !line.isEmpty() && !line.startsWith('#');
    });
    EXPECT_EQ(prometheus.value(QStringLiteral("scrape_samples_scraped{job=\"tocsinel\"}")),
              std::to_string(samples));

    EXPECT_EQ(prometheus.value(QStringLiteral(
                  "tocsinel_unit_temperature_celsius{unit=\"http://127.0.0.1:8080\"}")),
              "23.5");
    EXPECT_EQ(
        prometheus.value(QStringLiteral("tocsinel_host_answered{host=\"alpha\",position=\"1\"}")),
        "1");
    EXPECT_EQ(
        prometheus.value(QStringLiteral("tocsinel_host_answered{host=\"alpha\",position=\"7\"}")),
        "0");
    EXPECT_EQ(prometheus.value(QStringLiteral("tocsinel_host_answered{host=\"beta\"}")), "0");
    EXPECT_EQ(prometheus.value(QStringLiteral(
                  "tocsinel_host_round_trip_seconds{host=\"q\\\"uote\\\\slash\\nline{brace}\"}")),
              "0.003");
    EXPECT_EQ(prometheus.value(QStringLiteral("tocsinel_alarms_total{kind=\"ping\"}")), "2");
    EXPECT_EQ(prometheus.value(QStringLiteral("tocsinel_build_info")), "1");
    EXPECT_EQ(prometheus.value(QStringLiteral("tocsinel_unit_status_info{unit=\"http://"
                                              "127.0.0.1:8080\",status=\"Fan \\\"2\\\" Fault\"}")),
              "1");
    EXPECT_EQ(prometheus.value(QStringLiteral("tocsinel_alarm_temperature_celsius")), "26.5");
    EXPECT_EQ(prometheus.value(QStringLiteral("tocsinel_host_packet_loss_ratio{host=\"beta\","
                                              "comment=\"rack 2\",watch_only=\"true\"}")),
              "1");
    EXPECT_EQ(prometheus.value(QStringLiteral(
                  "tocsinel_host_round_trip_seconds{host=\"alpha\",position=\"1\"}")),
              "0.000031");
    EXPECT_EQ(
        prometheus.value(QStringLiteral("count(tocsinel_host_answered{watch_only=\"false\"})")),
        "6");
    // The process figures: this test program started before the query, within the last hour.
    EXPECT_EQ(
        prometheus.value(QStringLiteral("count((time() - process_start_time_seconds) > 0 < 3600)")),
        "1");
    EXPECT_EQ(prometheus.value(QStringLiteral("count(process_open_fds > 0)")), "1");
    EXPECT_EQ(prometheus.value(QStringLiteral("count(process_resident_memory_bytes > 0)")), "1");

    // A new snapshot reaches the server with the next scrapes.
    MetricsSnapshot changed = snapshot;
    changed.hosts[1].answered = true;
    server.publish(changed);
    EXPECT_TRUE(prometheus.waitFor(QStringLiteral("tocsinel_host_answered{host=\"beta\"}"), "1"))
        << prometheus.output();
}
