/*
 * Starts a real snmpd for tests in a private temporary folder, on a free loopback UDP port. It is
 * configured with a community, an SNMPv3 user and a shell pass script that serves three OIDs from
 * small files in that folder. The setters rewrite those files, so values can change while the
 * agent runs, and an empty type leaves a file empty so its OID has no value. start tries up to
 * five ports and takes a line in the agent's log as the sign that it is ready. The destructor
 * stops the process.
 */
#include "SnmpAgent.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <sys/socket.h>

#include <netinet/in.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr char AgentProgram[] = "/usr/sbin/snmpd";

// Answers "-g OID" with the OID, the type and the value from the file of that OID's name;
// says nothing (no such object) when the file is missing or empty. GETNEXT is not served.
constexpr char PassScript[] = R"(#!/bin/sh
[ "$1" = "-g" ] || exit 0
case "$2" in
  .1.3.6.1.4.1.99999.1.1) f=temperature ;;
  .1.3.6.1.4.1.99999.1.2) f=status ;;
  .1.3.6.1.2.1.33.1.2.7.0) f=ups ;;
  *) exit 0 ;;
esac
[ -s "$(dirname "$0")/$f" ] || exit 0
echo "$2"
cat "$(dirname "$0")/$f"
)";

} // namespace

// The socket is closed before snmpd binds, so the port can be taken in between, which is why start
// tries again. Returns 0 if bind or getsockname fails.
quint16 freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool SnmpAgent::available()
{
    // Tests can call this first and skip when the program is not installed.
    return QFile::exists(QString::fromLatin1(AgentProgram));
}

SnmpAgent::SnmpAgent()
{
    // Defaults are written so that the agent answers from its first request.
    setTemperature("integer", "22");
    setStatus("string", "Unit On");
    setUpsBatteryTemperature("integer", "24");
}

SnmpAgent::~SnmpAgent()
{
    // The agent is asked to end first and is killed only if it has not ended after 10 s.
    if (m_agent.state() != QProcess::NotRunning) {
        m_agent.terminate();
        if (!m_agent.waitForFinished(10000)) {
            m_agent.kill();
            m_agent.waitForFinished(10000);
        }
    }
}

void SnmpAgent::writeValue(const char* name, const QByteArray& type, const QByteArray& value)
{
    QFile file(m_dir.filePath(QString::fromLatin1(name)));
    // Truncate drops the old content, so a shorter value leaves no tail behind.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // An empty type leaves the file empty, and the script's -s test then answers nothing.
    if (!type.isEmpty())
        file.write(type + '\n' + value + '\n');
}

void SnmpAgent::setTemperature(const QByteArray& type, const QByteArray& value)
{
    writeValue("temperature", type, value);
}

void SnmpAgent::setStatus(const QByteArray& type, const QByteArray& value)
{
    writeValue("status", type, value);
}

void SnmpAgent::setUpsBatteryTemperature(const QByteArray& type, const QByteArray& value)
{
    writeValue("ups", type, value);
}

bool SnmpAgent::start(QString* log)
{
    const QString script = m_dir.filePath(u"pass.sh"_s);
    {
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write(PassScript);
    }
    const QByteArray conf = "rocommunity " + QByteArray(Community) + " 127.0.0.1\n" +
                            "createUser " + User + " SHA \"" + AuthPassword + "\" AES \"" +
                            PrivacyPassword + "\"\n" + "rouser " + User + " priv\n" +
                            "pass .1.3.6.1.4.1.99999.1 /bin/sh " + script.toUtf8() + "\n" +
                            "pass .1.3.6.1.2.1.33.1.2.7 /bin/sh " + script.toUtf8() + "\n";
    const QString confFile = m_dir.filePath(u"snmpd.conf"_s);
    {
        QFile file(confFile);
        file.open(QIODevice::WriteOnly);
        file.write(conf);
    }
    const QString logFile = m_dir.filePath(u"snmpd.log"_s);
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeUdpPort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The agent's engine state goes to the test's folder, never to /var/lib/snmp.
        env.insert(u"SNMP_PERSISTENT_DIR"_s, m_dir.path());
        env.insert(u"MIBS"_s, QString());
        m_agent.setProcessEnvironment(env);
        m_agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_agent.setStandardOutputFile(QProcess::nullDevice());
        // -f keeps snmpd in the foreground so QProcess owns it, -Lf logs to logFile, -C skips the
        // default configuration files in favour of -c confFile, and -p puts the pid file in the
        // test folder.
        m_agent.start(QString::fromLatin1(AgentProgram),
                      {u"-f"_s, u"-Lf"_s, logFile, u"-C"_s, u"-c"_s, confFile, u"-p"_s,
                       m_dir.filePath(u"snmpd.pid"_s), u"udp:127.0.0.1:%1"_s.arg(m_port)});
        // If the program cannot start at all, trying another port would not help, so the loop
        // ends.
        if (!m_agent.waitForStarted(10000))
            break;
        // Ready once the log says so; an agent that lost its port ends.
        const QDeadlineTimer deadline(30000);
        // The loop ends on the ready line, after 30 s, or when the agent exits, for example
        // because its port was taken.
        while (!deadline.hasExpired() && m_agent.state() == QProcess::Running) {
            QFile file(logFile);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("NET-SNMP version"))
                return true;
            // Waiting 50 ms for the process to finish acts as a pause that ends early if the agent
            // exits.
            m_agent.waitForFinished(50);
        }
        // An agent that still runs without reporting ready is killed before the next port is
        // tried.
        if (m_agent.state() == QProcess::Running) {
            m_agent.kill();
            m_agent.waitForFinished(10000);
        }
    }
    // The log is only handed back after every attempt has failed.
    if (log) {
        QFile file(logFile);
        file.open(QIODevice::ReadOnly);
        *log = QString::fromUtf8(file.readAll());
    }
    return false;
}
