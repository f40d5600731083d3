/*
 * Builds two test network namespaces with the ip command and tears them down again, naming them
 * from this process's id. The constructor first deletes namespaces left by dead runs, then build
 * creates and wires both namespaces. Every step goes through run, which keeps the first error in
 * m_failure and starts no command after it. Inside moves one thread into the sender namespace and
 * back.
 */
#include "PingLab.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Namespaces of this test are named "tcsl-mon-<pid>-<role>".
const QString NamePrefix = u"tcsl-mon-"_s;

// Succeeds only on a normal exit with code 0; the error then holds the command line plus ip's
// merged output, or QProcess's error when ip did not finish.
bool runIp(const QStringList& arguments, QString* error)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(u"ip"_s, arguments);
    const bool finished = ip.waitForStarted(5000) && ip.waitForFinished(15000);
    const bool ok = finished && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    if (!ok && error)
        *error = u"ip %1: %2"_s.arg(arguments.join(u' '),
                                    finished ? QString::fromLocal8Bit(ip.readAll()).trimmed()
                                             : ip.errorString());
    return ok;
}

} // namespace

// For pid 4242 the prefix is "tcsl-mon-4242-", so name(u"send"_s) gives "tcsl-mon-4242-send".
PingLab::PingLab() : m_prefix(NamePrefix + QString::number(::getpid()) + u'-')
{
    if (::geteuid() != 0) {
        m_failure = u"network namespaces need root"_s;
        return;
    }
    removeLeftovers();
    if (!build() && m_failure.isEmpty())
        m_failure = u"setting up the namespaces failed"_s;
}

PingLab::~PingLab()
{
    // Deletes in reverse creation order and ignores any errors.
    for (auto it = m_created.crbegin(); it != m_created.crend(); ++it)
        runIp({u"netns"_s, u"del"_s, *it}, nullptr);
}

QString PingLab::name(const QString& role) const
{
    return m_prefix + role;
}

bool PingLab::run(const QStringList& arguments)
{
    // Once a failure is recorded, no further ip command starts.
    return m_failure.isEmpty() && runIp(arguments, &m_failure);
}

bool PingLab::setSilentAnswers(bool answer) const
{
    // Writing 0 lets the silent namespace answer echo requests, and 1 makes it ignore them;
    // m_failure is left untouched.
    return runIp({u"netns"_s, u"exec"_s, name(u"silent"_s), u"sysctl"_s, u"-qw"_s,
                  u"net.ipv4.icmp_echo_ignore_all="_s + (answer ? u'0' : u'1')},
                 nullptr);
}

bool PingLab::build()
{
    const QString sender = name(u"send"_s);
    const QString silent = name(u"silent"_s);
    for (const QString& ns : {sender, silent}) {
        if (!run({u"netns"_s, u"add"_s, ns}))
            return false;
        // Recorded only after a successful add, so the destructor deletes only namespaces this run
        // added.
        m_created << ns;
    }
    const auto ip = [this](const QString& ns, const QString& command) {
        // Splits on single spaces, so no argument may contain a space.
        return run(QStringList{u"-n"_s, ns} + command.split(u' '));
    };
    // The pair is made inside the namespaces, so its names are never seen outside them.
    const bool wired =
        ip(sender, u"link set lo up"_s) && ip(silent, u"link set lo up"_s) &&
        ip(sender, u"link add to-silent type veth peer name to-sender netns "_s + silent) &&
        ip(sender, u"addr add 198.18.2.1/24 dev to-silent"_s) &&
        ip(silent, u"addr add 198.18.2.2/24 dev to-sender"_s) &&
        ip(silent, u"addr add 198.18.2.3/24 dev to-sender"_s) &&
        ip(sender, u"link set to-silent up"_s) && ip(silent, u"link set to-sender up"_s);
    if (!wired)
        return false;
    if (!setSilentAnswers(false)) {
        m_failure = u"sysctl inside the silent namespace failed"_s;
        return false;
    }
    return true;
}

void PingLab::removeLeftovers()
{
    // Namespaces of earlier runs that died before cleaning up (their process is gone).
    static const QRegularExpression pattern(u"^tcsl-mon-(\\d+)-\\w+$"_s);
    const QStringList names = QDir(u"/run/netns"_s).entryList(QDir::Files | QDir::System);
    for (const QString& ns : names) {
        const auto match = pattern.match(ns);
        // A missing /proc/<pid> means the owning process has ended.
        if (match.hasMatch() && !QFile::exists(u"/proc/"_s + match.captured(1)))
            runIp({u"netns"_s, u"del"_s, ns}, nullptr);
    }
}

PingLab::Inside::Inside(const PingLab& lab)
{
    if (!lab.failure().isEmpty())
        return;
    // Saves the calling thread's namespace for the destructor; setns below moves only this thread.
    m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QByteArray path = QFile::encodeName(u"/run/netns/"_s + lab.name(u"send"_s));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_home >= 0 && fd >= 0)
        m_entered = ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        ::close(fd);
}

PingLab::Inside::~Inside()
{
    // A failing return is ignored.
    if (m_entered)
        (void)::setns(m_home, CLONE_NEWNET);
    if (m_home >= 0)
        ::close(m_home);
}
