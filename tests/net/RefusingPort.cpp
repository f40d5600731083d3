/*
 * Reserves a loopback port by binding a socket that never listens, so connections to it are
 * refused while no other server can take the port until the object is destroyed.
 */
#include "net/RefusingPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

RefusingPort::RefusingPort()
{
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port is left zero, so the kernel picks a free port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_socket < 0 ||
        bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot reserve a loopback port");
    // The port getsockname read back, in host order.
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    close(m_socket);
}

QString RefusingPort::hostAndPort() const
{
    return u"127.0.0.1:%1"_s.arg(m_port);
}

QString RefusingPort::url(const QString& path) const
{
    return u"http://"_s + hostAndPort() + path;
}
