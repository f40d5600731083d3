/*
 * Opens a datagram socket to the address in NOTIFY_SOCKET, if the variable holds one this code can
 * use. The constructor checks the variable, builds the sockaddr_un bytes and keeps them. notify()
 * sends each state message to that address, and the destructor closes the socket.
 */
#include "daemon/ServiceNotifier.h"

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

ServiceNotifier::ServiceNotifier()
{
    const QByteArray name = qgetenv("NOTIFY_SOCKET");
    // Unset or empty: the notifier stays disabled and problem() stays empty.
    if (name.isEmpty())
        return;
    const QString shown = QString::fromLocal8Bit(name);
    // name[0] can be read because the empty case has already returned.
    const bool abstract = name[0] == '@';
    if (!abstract && name[0] != '/') {
        m_problem = QStringLiteral("NOTIFY_SOCKET \"%1\" is neither a path nor \"@name\": the "
                                   "service manager is not told the service's state")
                        .arg(shown);
        return;
    }
    // A lone "@" would give an abstract address with an empty name.
    if (abstract && name.size() == 1) {
        m_problem = QStringLiteral("NOTIFY_SOCKET \"@\" names no socket: the service manager is "
                                   "not told the service's state");
        return;
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A path fills sun_path up to its last byte (the kernel needs no closing NUL there); an
    // abstract name is a NUL and the name's bytes, with no closing NUL.
    const std::size_t used = std::size_t(name.size());
    // A path exactly as long as sun_path is accepted: it fills the array with no closing NUL. For
    // an abstract name the "@" is counted, because it becomes the leading NUL.
    if (used > sizeof address.sun_path) {
        m_problem = QStringLiteral("NOTIFY_SOCKET \"%1\" is %2 bytes long, more than the %3 a "
                                   "socket address holds: the service manager is not told the "
                                   "service's state")
                        .arg(shown)
                        .arg(used)
                        .arg(sizeof address.sun_path);
        return;
    }
    std::memcpy(address.sun_path, name.constData(), used);
    if (abstract)
        address.sun_path[0] = '\0';
    // "/run/systemd/notify" (19 bytes) takes 20, the extra byte being the NUL that the zeroed
    // address already holds. "@abc" takes 4: a NUL and "abc".
    const std::size_t pathBytes = abstract ? used : std::min(used + 1, sizeof address.sun_path);
    const std::size_t length = offsetof(sockaddr_un, sun_path) + pathBytes;
    // If socket() fails, m_fd stays negative, so the notifier is disabled with no problem() text.
    // SOCK_CLOEXEC keeps the socket from staying open across an exec.
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_address = QByteArray(reinterpret_cast<const char*>(&address), qsizetype(length));
}

ServiceNotifier::~ServiceNotifier()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ServiceNotifier::notify(const QByteArray& state) const
{
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE, and the result of sendto() is
    // ignored.
    if (m_fd < 0)
        return;
    ::sendto(m_fd, state.constData(), std::size_t(state.size()), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(m_address.constData()), socklen_t(m_address.size()));
}
