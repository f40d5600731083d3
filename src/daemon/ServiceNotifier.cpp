#include "daemon/ServiceNotifier.h"

#include <QtGlobal>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

ServiceNotifier::ServiceNotifier()
{
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A path, or "@name" for a name in the abstract namespace.
    if (path.isEmpty() || (path[0] != '/' && path[0] != '@') ||
        std::size_t(path.size()) > sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    const std::size_t length =
        offsetof(sockaddr_un, sun_path) + std::size_t(path.size()) + (path[0] == '@' ? 0 : 1);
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
    if (m_fd < 0)
        return;
    ::sendto(m_fd, state.constData(), std::size_t(state.size()), MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr*>(m_address.constData()), socklen_t(m_address.size()));
}
