/*
 * Builds a throwaway network for ICMP tests by running the ip tool: a sender namespace wired by
 * veth pairs to an answering namespace and to a silent one. The constructor first deletes
 * namespaces left by earlier runs whose process is gone, then builds the new ones, recording the
 * first failure text in m_failure. The destructor deletes only the namespaces this object created,
 * newest first. Tests join a namespace with enter, and can clear CAP_NET_RAW from the calling
 * thread. Every name carries this process's pid, so concurrent runs do not collide and a leftover
 * can be traced to a dead process.
 */
#include "NetnsLab.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Namespaces of this test are named "tcsl-icmp-<pid>-<role>".
const QString kNamePrefix = QStringLiteral("tcsl-icmp-");

} // namespace

// With pid 4242 the prefix is "tcsl-icmp-4242-", and name() appends the role, as in
// "tcsl-icmp-4242-send".
NetnsLab::NetnsLab() : m_prefix(kNamePrefix + QString::number(::getpid()) + u'-')
{
    removeLeftovers();
    // build() usually records ip's own message in m_failure; the generic text is used only when
    // nothing more specific was recorded.
    if (!build() && m_failure.isEmpty())
        m_failure = QStringLiteral("setting up the namespaces failed");
}

NetnsLab::~NetnsLab()
{
    // Only names in m_created are deleted, so a build that stopped part way removes just what it
    // made; failures here are ignored because no error pointer is passed.
    for (auto it = m_created.crbegin(); it != m_created.crend(); ++it)
        run({QStringLiteral("netns"), QStringLiteral("del"), *it});
}

bool NetnsLab::setSysctl(Host host, const QString& key, const QString& value) const
{
    // Runs "sysctl -qw key=value" through "ip netns exec", so the setting applies inside that
    // namespace only.
    return run({QStringLiteral("netns"), QStringLiteral("exec"), name(host),
                QStringLiteral("sysctl"), QStringLiteral("-qw"), key + u'=' + value});
}

bool NetnsLab::enter(Host host) const
{
    const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + name(host));
    // The file under /run/netns is the handle "ip netns add" leaves; O_CLOEXEC keeps the
    // descriptor out of child processes such as ip.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // setns moves only the calling thread into the namespace, and closing the descriptor
    // afterwards does not undo the move.
    const bool joined = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return joined;
}

bool NetnsLab::dropRawSocketCapability()
{
    // Version 3 with pid 0 addresses the calling thread and uses two 32-bit words per capability
    // set.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // The raw system calls act on the calling thread alone.
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // The current sets are read first, so clearing one bit leaves every other capability and the
    // permitted set as they were; CAP_TO_INDEX picks the word and CAP_TO_MASK the bit.
    data[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
    return ::syscall(SYS_capset, &header, data) == 0;
}

QString NetnsLab::name(Host host) const
{
    // Silent breaks out to the final return, so every path returns a name.
    switch (host) {
    case Host::Sender:
        return m_prefix + QStringLiteral("send");
    case Host::Answering:
        return m_prefix + QStringLiteral("answer");
    case Host::Silent:
        break;
    }
    return m_prefix + QStringLiteral("silent");
}

bool NetnsLab::run(const QStringList& arguments, QString* error) const
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), arguments);
    // Up to 5 s to start and 15 s to finish; a timeout counts as failure like a nonzero exit.
    const bool finished = ip.waitForStarted(5000) && ip.waitForFinished(15000);
    const bool ok = finished && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    // The message carries ip's merged output when it ran, otherwise QProcess's reason, such as the
    // program not being found.
    if (!ok && error)
        *error =
            QStringLiteral("ip %1: %2")
                .arg(arguments.join(u' '),
                     finished ? QString::fromLocal8Bit(ip.readAll()).trimmed() : ip.errorString());
    return ok;
}

bool NetnsLab::build()
{
    const QString sender = name(Host::Sender);
    const QString answering = name(Host::Answering);
    const QString silent = name(Host::Silent);
    for (const QString& ns : {sender, answering, silent}) {
        // A name enters m_created only after its add succeeded, so the destructor never deletes a
        // namespace this object did not create.
        if (!run({QStringLiteral("netns"), QStringLiteral("add"), ns}, &m_failure))
            return false;
        m_created << ns;
    }

    // Once m_failure holds text, every later call returns false without running ip, which keeps
    // the first error. Commands are split at single spaces, so no argument may contain one.
    const auto ip = [this](const QString& ns, const QString& command) {
        return m_failure.isEmpty() &&
               run(QStringList{QStringLiteral("-n"), ns} + command.split(u' '), &m_failure);
    };
    // The veth pairs are made inside the namespaces, so no interface name is ever seen (or
    // clashes) outside them.
    const bool wired =
        ip(sender, QStringLiteral("link set lo up")) &&
        ip(answering, QStringLiteral("link set lo up")) &&
        ip(silent, QStringLiteral("link set lo up")) &&
        ip(sender,
           QStringLiteral("link add to-answer type veth peer name to-sender netns ") + answering) &&
        ip(sender,
           QStringLiteral("link add to-silent type veth peer name to-sender netns ") + silent) &&
        ip(sender, QStringLiteral("addr add 198.18.1.1/24 dev to-answer")) &&
        ip(sender, QStringLiteral("addr add 198.18.2.1/24 dev to-silent")) &&
        ip(answering, QStringLiteral("addr add 198.18.1.2/24 dev to-sender")) &&
        ip(silent, QStringLiteral("addr add 198.18.2.2/24 dev to-sender")) &&
        ip(silent, QStringLiteral("addr add 198.18.2.3/24 dev to-sender")) &&
        ip(sender, QStringLiteral("link set to-answer up")) &&
        ip(sender, QStringLiteral("link set to-silent up")) &&
        ip(answering, QStringLiteral("link set to-sender up")) &&
        ip(silent, QStringLiteral("link set to-sender up")) &&
        ip(sender, QStringLiteral("route add 198.18.9.0/24 via 198.18.1.2")) &&
        ip(answering, QStringLiteral("route add unreachable 198.18.9.0/24"));
    if (!wired)
        return false;
    if (!setSysctl(Host::Answering, QStringLiteral("net.ipv4.ip_forward"), QStringLiteral("1")) ||
        !setSysctl(Host::Silent, QStringLiteral("net.ipv4.icmp_echo_ignore_all"),
                   QStringLiteral("1"))) {
        m_failure = QStringLiteral("sysctl inside the namespaces failed");
        return false;
    }
    return true;
}

void NetnsLab::removeLeftovers() const
{
    // Namespaces of earlier runs that died before cleaning up (their process is gone).
    static const QRegularExpression pattern(QStringLiteral("^tcsl-icmp-(\\d+)-\\w+$"));
    // QDir::System is added so that entries which are not plain regular files are listed as well.
    const QStringList names =
        QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System);
    for (const QString& ns : names) {
        const auto match = pattern.match(ns);
        // The pid comes from the name: "tcsl-icmp-77-send" is deleted when /proc/77 is gone. This
        // object's own names are never matched, since its process is alive.
        if (match.hasMatch() && !QFile::exists(QStringLiteral("/proc/") + match.captured(1)))
            run({QStringLiteral("netns"), QStringLiteral("del"), ns});
    }
}
