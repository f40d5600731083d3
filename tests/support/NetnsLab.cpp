/*
 * Builds and removes Linux network namespaces for tests, partly by running the "ip" tool and
 * partly through unshare, setns, fork and capset called directly. NetnsLab records each namespace
 * it adds in m_created, and its destructor deletes them again, newest first. The shaping calls go
 * through shape(), which runs nothing once m_failure holds a message, so the first failure is the
 * one kept. Inside keeps a descriptor of the thread's own namespace before joining another, and
 * returns to it on destruction. Isolated either moves the caller into a fresh namespace for good,
 * or forks a child that unshares, runs the work and sends its text back through a pipe.
 */
#include "support/NetnsLab.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// Namespaces are named "tcsl-<role>-<pid>-<host>".
const QRegularExpression& namePattern()
{
    // Group 1 is the pid of the creating process, which removeLeftovers() checks under /proc; for
    // example "tcsl-icmp-4242-send" captures "4242".
    static const QRegularExpression pattern(u"^tcsl-[a-z0-9]+-(\\d+)-\\w+$"_s);
    return pattern;
}

// Joins the namespace mounted at /run/netns/<name>.
bool joinNamespace(const QString& name)
{
    const QByteArray path = QFile::encodeName(u"/run/netns/"_s + name);
    // Only the calling thread changes namespace. The descriptor is closed whether setns succeeded
    // or not.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool joined = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return joined;
}

QString systemError(const char* what)
{
    // Reads errno, so it must be called straight after the failing call, before anything else can
    // change errno.
    return QString::fromLatin1(what) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

// A fresh namespace for the calling thread; empty when that worked, otherwise why not.
QString unshareNetwork(bool loopbackUp, int otherNamespaces = 0)
{
    // The extra namespace flags are OR-ed in, so a single call makes them all.
    if (::unshare(CLONE_NEWNET | otherNamespaces) != 0)
        return systemError("unshare(CLONE_NEWNET), which needs root");
    if (!loopbackUp)
        return {};
    // A fresh namespace has its loopback interface down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return systemError("socket");
    // The zeroed struct, together with copying at most IFNAMSIZ-1 bytes, leaves the interface name
    // null-terminated.
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    QString failure;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        failure = systemError("SIOCGIFFLAGS lo");
    } else {
        // The current flags are read first and only IFF_UP is added, so the other flags of lo are
        // kept.
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            failure = systemError("SIOCSIFFLAGS lo");
    }
    ::close(fd);
    return failure;
}

void writeAll(int fd, const QByteArray& bytes)
{
    // Repeats because write may take only part of the bytes. It stops at the first error or
    // zero-byte write, and the rest goes unwritten.
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count =
            ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count <= 0)
            return;
        written += count;
    }
}

// The exit code of an isolated child that could not make its namespace.
constexpr int NoNamespaceExit = 3;

} // namespace

// The prefix ends in a dash, so "send" is appended to test a complete name. For role "icmp" and
// pid 4242 the name is "tcsl-icmp-4242-send", which matches; a role with a dash or an upper-case
// letter does not.
NetnsLab::NetnsLab(const QString& role)
    : m_prefix(u"tcsl-"_s + role + u'-' + QString::number(::getpid()) + u'-')
{
    if (!namePattern().match(m_prefix + u"send"_s).hasMatch()) {
        m_failure = u"unusable role \"%1\""_s.arg(role);
        return;
    }
    if (::geteuid() != 0) {
        m_failure = u"network namespaces need root"_s;
        return;
    }
    removeLeftovers();
    // build() usually records the failing command in m_failure through run(); this general message
    // is used only when nothing more specific was recorded.
    if (!build() && m_failure.isEmpty())
        m_failure = u"setting up the namespaces failed"_s;
}

// Makes the same checks but builds nothing, so failure() stays empty and the shaping calls can
// run.
NetnsLab::NetnsLab(const QString& role, Empty)
    : m_prefix(u"tcsl-"_s + role + u'-' + QString::number(::getpid()) + u'-')
{
    if (!namePattern().match(m_prefix + u"send"_s).hasMatch())
        m_failure = u"unusable role \"%1\""_s.arg(role);
    else if (::geteuid() != 0)
        m_failure = u"network namespaces need root"_s;
    else
        removeLeftovers();
}

NetnsLab::~NetnsLab()
{
    // Deletes in reverse order of creation and ignores errors, since run() gets no error pointer
    // here.
    for (auto it = m_created.crbegin(); it != m_created.crend(); ++it)
        run({u"netns"_s, u"del"_s, *it});
}

bool NetnsLab::setSysctl(Host host, const QString& key, const QString& value) const
{
    // This const overload passes no error pointer, so a failure leaves failure() untouched, unlike
    // the string overload below.
    return run({u"netns"_s, u"exec"_s, name(host), u"sysctl"_s, u"-qw"_s, key + u'=' + value});
}

bool NetnsLab::setSilentAnswers(bool answer) const
{
    // The value is inverted: answer true writes 0 to icmp_echo_ignore_all, so echo requests are
    // answered.
    return setSysctl(Host::Silent, u"net.ipv4.icmp_echo_ignore_all"_s, answer ? u"0"_s : u"1"_s);
}

bool NetnsLab::shape(const QStringList& arguments)
{
    // Once m_failure is set, nothing more runs. run() writes only on failure, so the first message
    // survives.
    return m_failure.isEmpty() && run(arguments, &m_failure);
}

bool NetnsLab::addHost(const QString& host)
{
    if (!shape({u"netns"_s, u"add"_s, name(host)}))
        return false;
    // Recorded only after "netns add" succeeded, so the destructor deletes only namespaces that
    // exist; it is recorded even if raising lo then fails.
    m_created << name(host);
    return ip(host, u"link set lo up"_s);
}

bool NetnsLab::ip(const QString& host, const QString& command)
{
    // Splits at single spaces, so "link set lo up" becomes four arguments after "-n <name>".
    // Quoted arguments are not supported, and a double space yields an empty argument.
    return shape(QStringList{u"-n"_s, name(host)} + command.split(u' '));
}

bool NetnsLab::ipBatch(const QString& host, const QStringList& commands)
{
    QTemporaryFile batch;
    // Every command, the last one included, ends in a newline. The flush puts the content on disk
    // before ip reads the file, which stays open, and so in place, until this method returns.
    if (!batch.open() || batch.write(commands.join(u'\n').toUtf8() + '\n') < 0 || !batch.flush()) {
        if (m_failure.isEmpty())
            m_failure = u"cannot write the batch of ip commands"_s;
        return false;
    }
    return shape({u"-n"_s, name(host), u"-batch"_s, batch.fileName()});
}

bool NetnsLab::setSysctl(const QString& host, const QString& key, const QString& value)
{
    return shape({u"netns"_s, u"exec"_s, name(host), u"sysctl"_s, u"-qw"_s, key + u'=' + value});
}

bool NetnsLab::enter(Host host) const
{
    // Leaves for good: the previous namespace is not saved, unlike with Inside.
    return joinNamespace(name(host));
}

bool NetnsLab::dropRawSocketCapability()
{
    // Version 3 uses two 32-bit data words; pid 0 selects the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // The raw system calls act on the calling thread alone.
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Clears CAP_NET_RAW only in the effective set; the permitted and inheritable sets stay as
    // they were.
    data[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
    return ::syscall(SYS_capset, &header, data) == 0;
}

QString NetnsLab::hostName(Host host)
{
    // Silent falls through to the final return, so every enum value gets a name without a default
    // label.
    switch (host) {
    case Host::Sender:
        return u"send"_s;
    case Host::Answering:
        return u"answer"_s;
    case Host::Silent:
        break;
    }
    return u"silent"_s;
}

bool NetnsLab::run(const QStringList& arguments, QString* error) const
{
    QProcess ip;
    // Merging the channels lets a failure message include what ip wrote to stderr.
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(u"ip"_s, arguments);
    // Allows 5 s to start and 15 s to finish. A timeout counts as failure, and the message then
    // comes from errorString() instead of ip's output.
    const bool finished = ip.waitForStarted(5000) && ip.waitForFinished(15000);
    const bool ok = finished && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    if (!ok && error)
        *error = u"ip %1: %2"_s.arg(arguments.join(u' '),
                                    finished ? QString::fromLocal8Bit(ip.readAll()).trimmed()
                                             : ip.errorString());
    return ok;
}

bool NetnsLab::build()
{
    const QString sender = name(Host::Sender);
    const QString answering = name(Host::Answering);
    const QString silent = name(Host::Silent);
    // Each namespace is recorded right after it is added, so a later failure still leaves it for
    // the destructor to delete.
    for (const QString& ns : {sender, answering, silent}) {
        if (!run({u"netns"_s, u"add"_s, ns}, &m_failure))
            return false;
        m_created << ns;
    }

    // This local lambda hides the member ip(). Like shape(), it runs nothing once a failure is
    // recorded.
    const auto ip = [this](const QString& ns, const QString& command) {
        return m_failure.isEmpty() &&
               run(QStringList{u"-n"_s, ns} + command.split(u' '), &m_failure);
    };
    // The veth pairs are made inside the namespaces, so no interface name is ever seen (or
    // clashes) outside them.
    const bool wired =
        ip(sender, u"link set lo up"_s) && ip(answering, u"link set lo up"_s) &&
        ip(silent, u"link set lo up"_s) &&
        ip(sender, u"link add to-answer type veth peer name to-sender netns "_s + answering) &&
        ip(sender, u"link add to-silent type veth peer name to-sender netns "_s + silent) &&
        ip(sender, u"addr add 198.18.1.1/24 dev to-answer"_s) &&
        ip(sender, u"addr add 198.18.2.1/24 dev to-silent"_s) &&
        ip(answering, u"addr add 198.18.1.2/24 dev to-sender"_s) &&
        ip(silent, u"addr add 198.18.2.2/24 dev to-sender"_s) &&
        ip(silent, u"addr add 198.18.2.3/24 dev to-sender"_s) &&
        ip(sender, u"link set to-answer up"_s) && ip(sender, u"link set to-silent up"_s) &&
        ip(answering, u"link set to-sender up"_s) && ip(silent, u"link set to-sender up"_s) &&
        ip(sender, u"route add 198.18.9.0/24 via 198.18.1.2"_s) &&
        ip(answering, u"route add unreachable 198.18.9.0/24"_s);
    if (!wired)
        return false;
    // Forwarding lets the answering host act as a router for that range. Echo replies of the
    // silent host are then switched off. Neither call records its own error, hence the general
    // message.
    if (!setSysctl(Host::Answering, u"net.ipv4.ip_forward"_s, u"1"_s) || !setSilentAnswers(false)) {
        m_failure = u"sysctl inside the namespaces failed"_s;
        return false;
    }
    return true;
}

void NetnsLab::removeLeftovers() const
{
    // Namespaces of earlier runs of any test program that died before cleaning up (their
    // process is gone); those of programs still running are left alone.
    const QStringList names = QDir(u"/run/netns"_s).entryList(QDir::Files | QDir::System);
    for (const QString& ns : names) {
        const auto match = namePattern().match(ns);
        // No /proc/<pid> means the creating process is gone. Deletion errors are ignored.
        if (match.hasMatch() && !QFile::exists(u"/proc/"_s + match.captured(1)))
            run({u"netns"_s, u"del"_s, ns});
    }
}

NetnsLab::Inside::Inside(const NetnsLab& lab, Host host) : Inside(lab, hostName(host)) {}

NetnsLab::Inside::Inside(const NetnsLab& lab, const QString& host)
{
    // A failed lab is never entered, so entered() stays false and the destructor only closes what
    // was opened.
    if (!lab.failure().isEmpty())
        return;
    // thread-self gives this thread's namespace, which may differ from the process's; the
    // descriptor is the way back.
    m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_home >= 0)
        m_entered = joinNamespace(lab.name(host));
}

NetnsLab::Inside::~Inside()
{
    // Returns only if the thread did enter; the setns result is ignored.
    if (m_entered)
        (void)::setns(m_home, CLONE_NEWNET);
    if (m_home >= 0)
        ::close(m_home);
}

QString NetnsLab::Isolated::enter()
{
    // A function-local static, so unshare runs only once, in the first caller's thread. Later
    // callers get the same text but stay where they are.
    static const QString outcome = unshareNetwork(true);
    return outcome;
}

NetnsLab::Isolated::Result NetnsLab::Isolated::run(const std::function<QString()>& work,
                                                   int otherNamespaces)
{
    if (::geteuid() != 0)
        return {Outcome::Unavailable, u"a network namespace needs root"_s};
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {Outcome::ChildFailed, u"pipe failed"_s};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return {Outcome::ChildFailed, u"fork failed"_s};
    }
    // In the child, loopback stays down, and _exit ends it without running static destructors or
    // flushing buffers copied from the parent.
    if (child == 0) {
        ::close(pipeEnds[0]);
        const QString failure = unshareNetwork(false, otherNamespaces);
        if (!failure.isEmpty()) {
            writeAll(pipeEnds[1], failure.toUtf8());
            ::_exit(NoNamespaceExit);
        }
        writeAll(pipeEnds[1], work().toUtf8());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    QByteArray output;
    char buffer[4096];
    // The parent has closed its own write end, so read returns 0 once the child exits and its end
    // closes. EINTR retries; other errors end the loop with what was read so far.
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        output.append(buffer, count);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // Waits for the child even when the read failed, retrying on EINTR.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const QString text = QString::fromUtf8(output);
    // Exit 0 gives Done with the work's text, and exit NoNamespaceExit gives Unavailable with the
    // child's reason. Anything else, a signal included, gives ChildFailed with the raw status.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {Outcome::Done, text};
    if (WIFEXITED(status) && WEXITSTATUS(status) == NoNamespaceExit)
        return {Outcome::Unavailable, u"cannot make a network namespace: "_s + text};
    return {Outcome::ChildFailed, u"the child process failed (status %1)"_s.arg(status)};
}

NetnsLab::Isolated::Command NetnsLab::Isolated::withoutIcmpAccess(const QString& program,
                                                                  const QStringList& arguments)
{
    // On failure only the failure text is set; program and arguments are empty.
    if (::geteuid() != 0)
        return {{}, {}, u"needs root to take ICMP away: unshare -n and setpriv, run as root"_s};
    const QString unshare = QStandardPaths::findExecutable(u"unshare"_s);
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    if (unshare.isEmpty() || setpriv.isEmpty())
        return {{}, {}, u"unshare and setpriv (util-linux) are needed"_s};
    // For "ping" with {"-c1", "x"} this gives: unshare -n setpriv --bounding-set=-net_raw
    // --inh-caps=-net_raw ping -c1 x. setpriv drops the capability before running the program in
    // the new namespace.
    return {unshare,
            QStringList{u"-n"_s, setpriv, u"--bounding-set=-net_raw"_s, u"--inh-caps=-net_raw"_s,
                        program} +
                arguments,
            {}};
}
