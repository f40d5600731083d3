/*
 * Starts the service program as a child process for tests and collects the datagrams it sends to a
 * socket named in its NOTIFY_SOCKET. NotifyListener binds that socket in a fresh temporary folder,
 * drains waiting datagrams into an ordered list, and lets waitFor scan that list from a given
 * index until a deadline. DaemonProcess builds the child's environment, starts the program
 * (optionally under a wrapper command), and keeps its standard output and error in buffers of its
 * own, because each read empties QProcess's. The listener member is declared before the process,
 * so its path exists when the environment is built.
 */
#include "DaemonProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

NotifyListener::NotifyListener()
{
    QTemporaryDir folder;
    // The local QTemporaryDir ends with this constructor; without this the socket's folder would
    // be deleted at once, so the destructor removes it instead.
    folder.setAutoRemove(false);
    m_folder = folder.path();
    const QString path = m_folder + QStringLiteral("/notify");
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // sun_path needs room for a terminating zero; a path that is too long leaves m_fd at -1 and
    // m_path empty.
    if (std::size_t(native.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        m_path = path;
}

NotifyListener::~NotifyListener()
{
    if (m_fd >= 0)
        ::close(m_fd);
    QDir(m_folder).removeRecursively();
}

void NotifyListener::receive(int waitMs)
{
    pollfd p{m_fd, POLLIN, 0};
    while (m_fd >= 0 && ::poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0)
            break;
        m_messages.append(QByteArray(buffer, n));
        // After the first datagram, only what is already queued is drained, without waiting again.
        waitMs = 0;
    }
}

QList<QByteArray> NotifyListener::messages()
{
    receive(0);
    return m_messages;
}

int NotifyListener::waitFor(const std::function<bool(const QByteArray&)>& matches, int limitMs,
                            int from)
{
    QElapsedTimer clock;
    clock.start();
    // The index carries over between receives, so each message is tested once; the result counts
    // from the list's start, not from "from".
    for (qsizetype i = from;;) {
        for (; i < m_messages.size(); ++i)
            if (matches(m_messages[i]))
                return int(i);
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0)
            return -1;
        // Waits in slices of at most 100 ms: with limitMs 250 and nothing arriving, that is 100,
        // 100, then about 50 ms before -1.
        receive(int(std::min<qint64>(left, 100)));
    }
}

int NotifyListener::waitFor(const QByteArray& message, int limitMs, int from)
{
    // One datagram can hold several newline-separated assignments; whole-line equality keeps
    // "READY=1" from matching "READY=10".
    return waitFor([&](const QByteArray& m) { return m.split('\n').contains(message); }, limitMs,
                   from);
}

QString DaemonProcess::programFile()
{
    return QString::fromLocal8Bit(qgetenv("TOCSINEL_DAEMON"));
}

DaemonProcess::DaemonProcess(const QStringList& arguments, const QString& stdoutFile,
                             const QStringList& wrapper, const QStringList& environment,
                             const QString& stderrFile)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("NOTIFY_SOCKET"), m_notify.path());
    for (const QString& variable : environment)
        env.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    m_process.setProcessEnvironment(env);
    if (!stdoutFile.isEmpty())
        m_process.setStandardOutputFile(stdoutFile, QIODevice::Append);
    if (!stderrFile.isEmpty())
        m_process.setStandardErrorFile(stderrFile, QIODevice::Append);
    if (wrapper.isEmpty())
        m_process.start(programFile(), arguments);
    else
        m_process.start(wrapper.first(), wrapper.mid(1) + QStringList{programFile()} + arguments);
    m_started = m_process.waitForStarted(10000);
}

DaemonProcess::~DaemonProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void DaemonProcess::signal(int signalNumber) const
{
    ::kill(pid_t(m_process.processId()), signalNumber);
}

bool DaemonProcess::waitForExit(int limitMs)
{
    // waitForFinished returns false for a process that has already ended, so that case is checked
    // first.
    const bool ended =
        m_process.state() == QProcess::NotRunning || m_process.waitForFinished(limitMs);
    collect();
    return ended;
}

bool DaemonProcess::exitedNormally() const
{
    return m_process.state() == QProcess::NotRunning &&
           m_process.exitStatus() == QProcess::NormalExit;
}

void DaemonProcess::collect()
{
    // The pipes are read from the event loop.
    QCoreApplication::processEvents();
    // Appended, because reading empties QProcess's buffer.
    m_output += m_process.readAllStandardOutput();
    m_error += m_process.readAllStandardError();
}

QByteArray DaemonProcess::standardOutput()
{
    collect();
    return m_output;
}

QByteArray DaemonProcess::standardError()
{
    collect();
    return m_error;
}

bool DaemonProcess::waitForOutput(const QByteArray& text, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!standardOutput().contains(text)) {
        if (clock.elapsed() > limitMs || m_process.state() == QProcess::NotRunning)
            return standardOutput().contains(text);
        m_process.waitForReadyRead(100);
    }
    return true;
}

bool DaemonProcess::waitForError(const QByteArray& text, int limitMs, int count)
{
    QElapsedTimer clock;
    clock.start();
    // With count 2, this waits for a second occurrence, such as the start line after a restart.
    while (standardError().count(text) < count) {
        if (clock.elapsed() > limitMs || m_process.state() == QProcess::NotRunning)
            return standardError().count(text) >= count;
        m_process.waitForReadyRead(100);
    }
    return true;
}
