/*
 * Opens a pseudo-terminal pair, puts the slave in raw mode and records either the slave's path or
 * why setup stopped. read polls the master against one deadline, readRest repeats one-byte reads
 * until a quiet pause, othersOpen counts this process's descriptors on the slave device, and
 * fillUntilFull writes into the slave without blocking until no room is left.
 */
#include "alarm/PtyModem.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

PtyModem::PtyModem()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_failure = u"openpty: "_s + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    termios raw{};
    // From here on a failure returns with both descriptors open; the destructor still closes them.
    if (::tcgetattr(m_slave, &raw) != 0) {
        m_failure = u"tcgetattr failed"_s;
        return;
    }
    ::cfmakeraw(&raw);
    if (::tcsetattr(m_slave, TCSANOW, &raw) != 0) {
        m_failure = u"tcsetattr failed"_s;
        return;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyModem::~PtyModem()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

QByteArray PtyModem::read(qsizetype count, int timeoutMs)
{
    QByteArray bytes;
    // The deadline is fixed once, so every poll gets only the time left: a 3000 ms timeout bounds
    // the whole read, not each chunk.
    const QDeadlineTimer deadline(timeoutMs);
    while (bytes.size() < count) {
        pollfd p{m_master, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout, a poll error or an event without readable data ends the read with what has
        // come so far.
        if (ready <= 0 || !(p.revents & POLLIN))
            break;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

QByteArray PtyModem::readRest(int quietMs)
{
    QByteArray bytes;
    for (;;) {
        const QByteArray more = read(1, quietMs);
        if (more.isEmpty())
            return bytes;
        bytes += more;
    }
}

int PtyModem::othersOpen() const
{
    // Descriptors are compared by the device they are open on.
    struct stat own
    {
    };
    if (::fstat(m_slave, &own) != 0)
        return -1;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(fds)) {
        struct stat st
        {
        };
        const QByteArray path = QByteArray("/proc/self/fd/") + entry->d_name;
        if (entry->d_name[0] != '.' && ::stat(path.constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
            st.st_rdev == own.st_rdev)
            ++count;
    }
    ::closedir(fds);
    // The test's own slave descriptor matches too; with the dialer's port open the loop counts 2
    // and this returns 1.
    return count - 1;
}

bool PtyModem::fillUntilFull()
{
    const int flags = ::fcntl(m_slave, F_GETFL);
    if (::fcntl(m_slave, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    // The terminal moves written data on to the master's side a little later, which makes
    // room again; it is full once a pause no longer makes room for a single byte.
    const QByteArray chunk(4096, 'x');
    bool full = false;
    for (int round = 0; round < 100 && !full; ++round) {
        bool wrote = false;
        for (const qsizetype size : {chunk.size(), qsizetype(1)}) {
            while (::write(m_slave, chunk.constData(), size_t(size)) > 0)
                wrote = true;
        }
        // A write error other than a full buffer ends the rounds with full still false.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        // The first round always writes, so only a later round that wrote nothing even after the
        // pause counts as full.
        full = !wrote && round > 0;
        if (!full)
            ::usleep(200 * 1000);
    }
    ::fcntl(m_slave, F_SETFL, flags);
    return full;
}
