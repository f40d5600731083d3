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

} // namespace

TEST(PrometheusScrape, aRealPrometheusServerScrapesTheEndpoint)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    if (program.isEmpty())
        GTEST_SKIP() << "prometheus is not installed (Debian package prometheus): the endpoint "
                        "was not scraped by a real Prometheus server";

    MetricsSnapshot snapshot;
    snapshot.version = QStringLiteral("5.0");
    snapshot.units = {{QStringLiteral("http://127.0.0.1:8080"), 23.5, true, false}};
    snapshot.hosts = {{QStringLiteral("alpha"), true, 0.002},
                      {QStringLiteral("beta"), false, std::nullopt},
                      // Lines that a careless exposition would break the whole scrape with.
                      {QStringLiteral("q\"uote\\slash\nline{brace}"), true, 0.003},
                      {QStringLiteral("K\u00fcche \u673a\u623f"), true, 0.004},
                      {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), true, 0.005},
                      {QString(10000, QLatin1Char('h')), true, 0.006},
                      {QStringLiteral("alpha"), false, std::nullopt}};
    snapshot.pingAlarms = 2;

    MetricsServer server(MetricsAddress::loopback(0));
    server.publish(snapshot);
    PrometheusServer prometheus(program, server.address());

    ASSERT_TRUE(prometheus.waitFor(QStringLiteral("up{job=\"tocsinel\"}"), "1"))
        << "no successful scrape within a minute:\n"
        << prometheus.output();
    // Every sample of the exposition was taken in, the hostile lines' too.
    const QList<QByteArray> lines = formatMetrics(snapshot).split('\n');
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

    // A new snapshot reaches the server with the next scrapes.
    snapshot.hosts[1].answered = true;
    server.publish(snapshot);
    EXPECT_TRUE(prometheus.waitFor(QStringLiteral("tocsinel_host_answered{host=\"beta\"}"), "1"))
        << prometheus.output();
}
