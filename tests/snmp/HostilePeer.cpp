/*
 * Runs a fake UDP peer on the loopback address, in a background thread that handles each request
 * according to its Behaviour. Two sockets are bound to ports the system picks. m_socket receives
 * requests and normally answers, while m_elsewhere forwards them to the agent at m_agentPort and,
 * for RelayFromElsewhere, sends the reply so it comes from another port. The loop polls in 50 ms
 * steps, so the destructor's m_stop is noticed quickly before join and close.
 */
#include "HostilePeer.h"

#include <poll.h>
#include <sys/socket.h>

#include <netinet/in.h>
#include <unistd.h>

namespace {

// The address is zeroed, so port 0 asks the system for any free port, and getsockname reads the
// chosen one back. port may be null when the caller does not need it.
int loopbackSocket(quint16* port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (port)
        *port = ntohs(address.sin_port);
    return fd;
}

// Returns true only when a datagram is waiting within the timeout. A timeout or an error gives
// false.
bool readable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

HostilePeer::HostilePeer(Behaviour behaviour, quint16 agentPort, std::chrono::milliseconds delay)
    : m_behaviour(behaviour), m_agentPort(agentPort), m_delay(delay)
{
    // Both sockets exist before the thread starts, so serve never sees -1.
    m_socket = loopbackSocket(&m_port);
    m_elsewhere = loopbackSocket(nullptr);
    m_thread = std::thread([this] { serve(); });
}

HostilePeer::~HostilePeer()
{
    // The thread is stopped and joined before the sockets close, so serve never uses a closed
    // descriptor.
    m_stop = true;
    m_thread.join();
    ::close(m_socket);
    ::close(m_elsewhere);
}

void HostilePeer::serve()
{
    // 70,000 bytes is more than any UDP datagram can hold, so nothing received is cut short.
    QByteArray buffer(70000, '\0');
    while (!m_stop) {
        if (!readable(m_socket, 50))
            continue;
        sockaddr_in client{};
        socklen_t clientLength = sizeof client;
        // The sender's address is kept so that each answer goes back to the right client.
        const ssize_t got = ::recvfrom(m_socket, buffer.data(), size_t(buffer.size()), 0,
                                       reinterpret_cast<sockaddr*>(&client), &clientLength);
        if (got <= 0)
            continue;
        // Every request is counted, including those left unanswered under Silent.
        ++m_requests;
        const auto answer = [&](int fd, const char* bytes, size_t size) {
            ::sendto(fd, bytes, size, 0, reinterpret_cast<sockaddr*>(&client), clientLength);
        };
        switch (m_behaviour) {
        case Behaviour::Silent:
            break;
        case Behaviour::Garbage: {
            const QByteArray garbage("\x30\x82\xff\xff\x02\x01\x01garbage that is no SNMP", 31);
            answer(m_socket, garbage.constData(), size_t(garbage.size()));
            break;
        }
        case Behaviour::Huge: {
            // 65,000 bytes still fits in one UDP datagram, so the whole reply is sent at once.
            QByteArray huge(65000, '\x30');
            answer(m_socket, huge.constData(), size_t(huge.size()));
            break;
        }
        case Behaviour::Relay:
        case Behaviour::RelayLate:
        case Behaviour::RelayFromElsewhere: {
            // The agent sees the relay's second socket as its client.
            sockaddr_in agent{};
            agent.sin_family = AF_INET;
            agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            agent.sin_port = htons(m_agentPort);
            ::sendto(m_elsewhere, buffer.constData(), size_t(got), 0,
                     reinterpret_cast<sockaddr*>(&agent), sizeof agent);
            // The wait for the agent is up to 10 s, and without a reply the client gets nothing.
            if (!readable(m_elsewhere, 10000))
                break;
            QByteArray reply(70000, '\0');
            const ssize_t size = ::recv(m_elsewhere, reply.data(), size_t(reply.size()), 0);
            if (size <= 0)
                break;
            // The sleep happens inside the serving thread, so later requests wait behind it.
            if (m_behaviour == Behaviour::RelayLate)
                std::this_thread::sleep_for(m_delay);
            answer(m_behaviour == Behaviour::RelayFromElsewhere ? m_elsewhere : m_socket,
                   reply.constData(), size_t(size));
            break;
        }
        }
    }
}
