// An SNMP community or SNMPv3 password never leaves the real tocsineld: a service run against a
// real snmpd, an alarm script, the maker's service and a metrics scraper, all on loopback, and
// a --once run, then every output read back (standard output and error, log.txt, the history's
// rows, the metrics text, the alarm script's and the mobile record's posts, the --once
// summary). Each output must show the sensor line in its masked form, so that a missing line
// cannot pass for a hidden secret.
#include "DaemonProcess.h"

#include "SnmpAgent.h"

#include "metrics/HttpExchange.h"
#include "support/FreePort.h"
#include "support/LoopbackHttpServer.h"

#include "metrics/MetricsAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <optional>
#include <stdexcept>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every value of every row of every table of the SQLite file, one row a line.
QByteArray historyRows(const QString& path)
{
    QByteArray rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    QList<QByteArray> tables;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement,
                       nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        tables << reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    for (const QByteArray& table : tables) {
        const QByteArray query = "SELECT * FROM \"" + table + '"';
        if (sqlite3_prepare_v2(db, query.constData(), -1, &statement, nullptr) != SQLITE_OK)
            continue;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            rows += table + ':';
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                rows += ' ' + QByteArray(text ? text : "NULL");
            }
            rows += '\n';
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// A request's body and its form fields as the server decoded them.
QByteArray postsTo(const LoopbackHttpServer& server, const std::string& path)
{
    QByteArray posts;
    for (const LoopbackHttpServer::Request& request : server.requestsTo(path)) {
        posts += QByteArray::fromStdString(request.body) + '\n';
        for (const auto& [name, value] : request.params)
            posts += QByteArray::fromStdString(name + '=' + value) + '\n';
    }
    return posts;
}

std::string scrapeMetrics(quint16 port)
{
    try {
        return httpExchange(MetricsAddress::loopback(port),
                            "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            .body;
    } catch (const std::runtime_error&) {
        return {};
    }
}

// Waits until the service's check, started at start or by SIGUSR1 after message "from", has
// handed back to counting.
bool waitForCheck(DaemonProcess& daemon, int from)
{
    NotifyListener& notify = daemon.notifications();
    const int checking = notify.waitFor("STATUS=Checking", 60000, from);
    return checking >= 0 &&
           notify.waitFor([](const QByteArray& m) { return m.startsWith("STATUS=Next check"); },
                          60000, checking + 1) >= 0;
}

TEST(SnmpSecretsTest, NoCommunityOrPasswordInAnyOutput)
{
    if (!QFileInfo(DaemonProcess::programFile()).isExecutable())
        GTEST_SKIP() << "TOCSINEL_DAEMON does not name the tocsineld program";
    if (!SnmpAgent::available())
        GTEST_SKIP() << "snmpd is not installed (Debian package snmpd)";
    SnmpAgent agent;
    QString agentLog;
    ASSERT_TRUE(agent.start(&agentLog)) << agentLog.toStdString();
    agent.setTemperature("integer", "301");
    agent.setStatus("string", "Unit On");
    LoopbackHttpServer script;
    script.setAnswer("/alarm", "OK");
    LoopbackHttpServer service;
    service.setAnswer("/php/alarm_id.php", "42");
    service.setAnswer("/php/alarm_save.php", "OK");
    const quint16 metricsPort = freeLoopbackPort();
    ASSERT_NE(metricsPort, 0);

    const QString oid = QString::fromLatin1(SnmpAgent::TemperatureOid);
    const QString sensor = u"127.0.0.1:%1/%2?status=%3&scale=0.1"_s.arg(agent.port())
                               .arg(oid)
                               .arg(QString::fromLatin1(SnmpAgent::StatusOid));
    // A v2c line with the agent's community, an SNMPv3 line, and a community with a "/" in it
    // (which the agent refuses: a failed reading, shown and recorded all the same).
    const QStringList units = {
        u"snmp://"_s + QString::fromLatin1(SnmpAgent::Community) + u'@' + sensor,
        u"snmp://v3-line-community@"_s + sensor + u"&version=3"_s,
        u"snmp://slashed/community-part@127.0.0.1:%1/%2"_s.arg(agent.port()).arg(oid),
    };
    const QList<QByteArray> secrets = {
        SnmpAgent::Community, "v3-line-community",     "slashed",
        "community-part",     SnmpAgent::AuthPassword, SnmpAgent::PrivacyPassword,
    };
    const QByteArray shown = "snmp://***@127.0.0.1:" + QByteArray::number(agent.port());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(u"data"_s);
    ASSERT_TRUE(QDir().mkpath(data));
    QByteArray settings = "\xEF\xBB\xBF[Settings]\r\n";
    for (const QString& line : {
             u"AC Devices="_s + units.join(u';'),
             u"Ping Devices=127.0.0.1"_s,
             u"Alarm Temperature=26"_s,
             u"Timeout=1"_s,
             u"Retry=1"_s,
             u"Wait=0"_s,
             u"Check Interval=600"_s,
             u"Dial=False"_s,
             u"Play=False"_s,
             u"AC Dial Numbers="_s,
             u"Ping Dial Numbers="_s,
             u"Alarm Script="_s + script.url(u"/alarm"_s),
             u"Mobile=True"_s,
             u"Service Host="_s + service.hostAndPort(),
             u"Metrics Address=127.0.0.1:%1"_s.arg(metricsPort),
             u"SNMP User="_s + QString::fromLatin1(SnmpAgent::User),
             u"SNMP Auth Password="_s + QString::fromLatin1(SnmpAgent::AuthPassword),
             u"SNMP Privacy Password="_s + QString::fromLatin1(SnmpAgent::PrivacyPassword),
         })
        settings += line.toUtf8() + "\r\n";
    {
        QFile file(data + u"/settings.ini"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }

    // The service: its check at start raises the alarm (script post); the mobile ID arrives
    // meanwhile, so the record goes with the ping check of this or the next check.
    std::string metrics;
    QByteArray serviceOutput;
    QByteArray serviceErrors;
    {
        DaemonProcess daemon({u"--data-dir"_s, data});
        ASSERT_TRUE(daemon.started());
        ASSERT_TRUE(waitForCheck(daemon, 0)) << daemon.standardError().toStdString();
        for (int check = 0; check < 3 && service.requestsTo("/php/alarm_save.php").empty();
             ++check) {
            const int from = int(daemon.notifications().messages().size());
            daemon.signal(SIGUSR1);
            ASSERT_TRUE(waitForCheck(daemon, from));
        }
        metrics = scrapeMetrics(metricsPort);
        daemon.signal(SIGTERM);
        ASSERT_TRUE(daemon.waitForExit(20000));
        serviceOutput = daemon.standardOutput();
        serviceErrors = daemon.standardError();
    }
    ASSERT_FALSE(service.requestsTo("/php/alarm_save.php").empty()) << "no mobile record sent";
    ASSERT_FALSE(script.requestsTo("/alarm").empty()) << "no alarm posted";

    DaemonProcess once({u"--once"_s, u"--data-dir"_s, data});
    ASSERT_TRUE(once.started());
    ASSERT_TRUE(once.waitForExit(60000));
    EXPECT_EQ(once.exitCode(), 2) << once.standardOutput().toStdString();

    const QList<std::pair<const char*, QByteArray>> outputs = {
        {"the service's standard output", serviceOutput},
        {"log.txt",
         [&] {
             QFile log(data + u"/logs/log.txt"_s);
             return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
         }()},
        {"the history", historyRows(data + u"/history.sqlite"_s)},
        {"the metrics", QByteArray::fromStdString(metrics)},
        {"the alarm script's post", postsTo(script, "/alarm")},
        {"the mobile record", postsTo(service, "/php/alarm_save.php")},
        {"the --once summary", once.standardOutput()},
    };
    for (const auto& [name, text] : outputs) {
        // Form fields and metrics labels may encode the line's characters.
        const QByteArray decoded = QByteArray::fromPercentEncoding(text);
        EXPECT_TRUE(text.contains(shown) || decoded.contains(shown))
            << name << " does not show the sensor line:\n"
            << text.toStdString();
        for (const QByteArray& secret : secrets)
            EXPECT_FALSE(text.contains(secret) || decoded.contains(secret))
                << name << " holds \"" << secret.toStdString() << "\":\n"
                << text.toStdString();
    }
    for (const QByteArray& errors : {serviceErrors, once.standardError()})
        for (const QByteArray& secret : secrets)
            EXPECT_FALSE(errors.contains(secret)) << errors.toStdString();
}

} // namespace
