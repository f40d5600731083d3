// The real program in a fresh folder, on a virtual X server, inside network namespaces of the
// test's own: a fake air-conditioner unit over the alarm temperature, a silent host, a fake
// alarm script, a fake maker's service and a pseudo-terminal standing in for the modem. One
// cycle is started by the countdown; the test checks what every peer received, the log file,
// and that the program goes back to counting.
#include "support/FakeUnit.h"
#include "support/LoopbackHttpServer.h"
#include "support/NetnsLab.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct Post
{
    std::string path;
    std::string message;
    std::string problem;
};

std::string field(const LoopbackHttpServer::Request& request, const std::string& name)
{
    const auto found = request.params.find(name);
    return found == request.params.end() ? std::string() : found->second;
}

// Every POST the peer received, with its form fields.
std::vector<Post> postsTo(const LoopbackHttpServer& peer)
{
    std::vector<Post> posts;
    for (const LoopbackHttpServer::Request& request : peer.requests()) {
        if (request.method == "POST")
            posts.push_back({request.target.substr(0, request.target.find('?')),
                             field(request, "message"), field(request, "problem")});
    }
    return posts;
}

void answerOk(const httplib::Request&, httplib::Response& response)
{
    response.set_content("OK", "text/plain");
}

// A pseudo-terminal in raw mode: the program writes to the slave's path, the test reads the master.
class Modem
{
public:
    Modem()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
            termios raw{};
            ::tcgetattr(m_slave, &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(m_slave, TCSANOW, &raw);
            m_path = QString::fromLocal8Bit(name);
        }
    }
    ~Modem()
    {
        ::close(m_master);
        ::close(m_slave);
    }
    QString path() const { return m_path; }
    // Everything the program wrote so far.
    QByteArray drain()
    {
        char buffer[4096];
        pollfd p{m_master, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_received.append(buffer, n);
        }
        return m_received;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QByteArray m_received;
};

template <typename Predicate> bool waitFor(Predicate ready, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(100);
    }
    return true;
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(MonitorEndToEnd, OneCycleWithBothAlarmsReachesEveryPeer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for the network namespaces";
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    const QString program = QString::fromLocal8Bit(qgetenv("TOCSINEL_PROGRAM"));
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();

    NetnsLab lab(QStringLiteral("e2e"));
    if (!lab.failure().isEmpty())
        GTEST_SKIP() << "no network namespaces: " << lab.failure().toStdString();
    // This thread, the peers' threads and the program all live in the sender namespace.
    ASSERT_TRUE(lab.enter(NetnsLab::Host::Sender));

    const FakeUnit unit(FakeUnit::reading("Unit On", "30.5"));
    const LoopbackHttpServer script(answerOk);
    LoopbackHttpServer service(answerOk);
    service.setAnswer("/php/alarm_id.php", "42\n");
    Modem modem;
    ASSERT_FALSE(modem.path().isEmpty());

    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("tocsinel"));
    ASSERT_TRUE(QFile::copy(program, copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::copy(QFileInfo(program).absolutePath() + QStringLiteral("/alarm.wav"),
                folder.filePath(QStringLiteral("alarm.wav")));

    const QString silent = NetnsLab::silentAddress();
    QFile settings(folder.filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("\xEF\xBB\xBF");
    settings.write(QStringLiteral("[Settings]\r\n"
                                  "Check Interval=10\r\n"
                                  "Timeout=1\r\nRetry=1\r\nWait=0\r\n"
                                  "Call Duration=1\r\n"
                                  "Alarm Script=%1\r\n"
                                  "Modem Port=%2\r\n"
                                  "AC Devices=%3\r\n"
                                  "Ping Devices=127.0.0.1 this machine;%4 the silent one\r\n"
                                  "AC Dial Numbers=111\r\n"
                                  "Ping Dial Numbers=222 333\r\n"
                                  "Mobile=True\r\nDial=True\r\nPlay=False\r\n"
                                  "Service Host=%5\r\n\r\n")
                       .arg(script.url(QStringLiteral("/email.php")))
                       .arg(modem.path())
                       .arg(unit.address())
                       .arg(silent)
                       .arg(service.hostAndPort())
                       .toUtf8());
    settings.close();

    QProcess monitor;
    monitor.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    monitor.setProcessEnvironment(env);
    monitor.start(copy, {});
    ASSERT_TRUE(monitor.waitForStarted(10000));
    struct Stop
    {
        QProcess& process;
        ~Stop()
        {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    } stop{monitor};

    // The countdown runs out after 10 s; the cycle then takes a few seconds.
    const QByteArray expectedBytes = "ATDT 111\r\nATH\r\nATDT 222 333\r\nATH\r\n";
    EXPECT_TRUE(waitFor([&] { return modem.drain() == expectedBytes; }, 60000))
        << "modem received: " << modem.drain().toStdString();
    const auto records = [&] {
        std::vector<Post> saved;
        for (const Post& post : postsTo(service))
            if (post.path == "/php/alarm_save.php")
                saved.push_back(post);
        return saved;
    };
    ASSERT_TRUE(waitFor([&] { return !records().empty(); }, 30000));
    EXPECT_EQ(postsTo(service).front().path, "/php/alarm_id.php");

    // The alarm script was called for both alarms, the air conditioners first.
    const auto posts = postsTo(script);
    ASSERT_GE(posts.size(), 2u);
    EXPECT_EQ(posts[0].problem, "ac");
    EXPECT_EQ(posts[1].problem, "ping");
    EXPECT_NE(posts[0].message.find("Temperature: 30.5"), std::string::npos);
    EXPECT_NE(posts[0].message.find("> Air Conditioner ALARM!\r\n"), std::string::npos);
    EXPECT_NE(posts[1].message.find(silent.toStdString() + " the silent one failed!"),
              std::string::npos);
    EXPECT_NE(posts[1].message.find("127.0.0.1 this machine works."), std::string::npos);

    // The mobile record holds the cycle with the air-conditioner dialling, but not the
    // dialling that the ping alarm armed.
    const std::string record = records().front().message;
    EXPECT_NE(record.find("> Dialing 111..."), std::string::npos);
    EXPECT_EQ(record.find("> Dialing 222 333..."), std::string::npos);
    EXPECT_NE(record.find("> Ping ALARM!"), std::string::npos);

    // Both snapshots are in the log. The air-conditioner snapshot has no dialling line; the
    // ping snapshot has the air-conditioner dialling but not the dialling its own alarm armed.
    const QString logPath = folder.filePath(QStringLiteral("logs/log.txt"));
    ASSERT_TRUE(
        waitFor([&] { return readFile(logPath).contains(QStringLiteral("Log Count: 2")); }, 10000));
    const QString log = readFile(logPath);
    const qsizetype second = log.indexOf(QStringLiteral("Log Count: 2\r\n"));
    EXPECT_TRUE(log.startsWith(QStringLiteral("Log Count: 1\r\n")));
    EXPECT_TRUE(log.left(second).contains(QStringLiteral("> Air Conditioner ALARM!")));
    EXPECT_FALSE(log.left(second).contains(QStringLiteral("> Dial")));
    EXPECT_TRUE(log.mid(second).contains(QStringLiteral("> Dialing 111...")));
    EXPECT_FALSE(log.contains(QStringLiteral("> Dialing 222 333...")));

    // Back to counting: the next cycle starts by itself and logs its first snapshot.
    EXPECT_TRUE(
        waitFor([&] { return readFile(logPath).contains(QStringLiteral("Log Count: 3")); }, 40000));
    EXPECT_EQ(monitor.state(), QProcess::Running);
}
