/*
 * Provides a bare loopback listener whose accept thread hands each connection to a Behaviour on a
 * thread of its own, plus factory Behaviours that stall, trickle or flood. Every loop polls with a
 * 20 ms time-out and checks the shared m_stopping flag. This lets the destructor set the flag and
 * join every thread promptly. m_count is guarded by m_mutex and announced through m_accepted, so
 * tests can count connections or wait for them.
 */
#include "net/RawTcpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    // INADDR_LOOPBACK is in host order, so it is converted. Port 0 asks the kernel to pick one.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Waits until the peer closes the connection or the server stops, reading whatever arrives.
void holdOpen(int socket, const std::atomic<bool>& stopping)
{
    char buffer[4096];
    while (!stopping) {
        pollfd entry{socket, POLLIN, 0};
        // A recv returning zero (the peer closed) or an error ends the wait. Data that arrives is
        // read and dropped.
        if (poll(&entry, 1, 20) > 0 && recv(socket, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}

// Sends the whole text unless the peer goes away or the server stops first.
bool sendAll(int socket, const std::string& text, const std::atomic<bool>& stopping)
{
    for (size_t sent = 0; sent < text.size();) {
        if (stopping)
            return false;
        pollfd entry{socket, POLLOUT, 0};
        // A poll time-out loops back to check stopping, so a full send buffer never holds the
        // thread past shutdown.
        if (poll(&entry, 1, 20) <= 0)
            continue;
        const ssize_t count =
            send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full buffer is retried after the next poll.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (count <= 0)
            return false;
        sent += size_t(count);
    }
    return true;
}

} // namespace

RawTcpServer::RawTcpServer(Behaviour behaviour) : m_behaviour(std::move(behaviour))
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    if (m_listener < 0 ||
        bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 64) != 0)
        throw std::runtime_error("cannot listen on a loopback port");
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // Reads back the port the kernel chose for port 0. It must be set before the accept thread
    // starts, since url() reports it.
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length);
    m_port = ntohs(bound.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

RawTcpServer::~RawTcpServer()
{
    // Set before joining, so the accept loop and every behaviour return within about one poll
    // interval.
    m_stopping = true;
    // Joining the accept thread first stops m_connections and m_sockets from growing while they
    // are iterated below.
    m_acceptThread.join();
    for (std::thread& connection : m_connections)
        connection.join();
    // Sockets are closed only after their behaviours have returned, so no behaviour works on a
    // closed descriptor.
    for (const int socket : m_sockets)
        close(socket);
    close(m_listener);
}

void RawTcpServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd entry{m_listener, POLLIN, 0};
        if (poll(&entry, 1, 20) <= 0)
            continue;
        const int socket = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        // Only this thread touches m_sockets and m_connections until the destructor joins it, so
        // they need no lock.
        m_sockets.push_back(socket);
        m_connections.emplace_back([this, socket] { m_behaviour(socket, m_stopping); });
        const std::lock_guard lock(m_mutex);
        // Raised after the behaviour thread has started. notify_all wakes waitForConnections.
        ++m_count;
        m_accepted.notify_all();
    }
}

QString RawTcpServer::url(const QString& path) const
{
    return u"http://127.0.0.1:%1"_s.arg(m_port) + path;
}

int RawTcpServer::connectionCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_count;
}

bool RawTcpServer::waitForConnections(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // The predicate form ignores spurious wakeups. For example, waiting for 2 connections when
    // only 1 was accepted returns false once the limit runs out.
    return m_accepted.wait_for(lock, limit, [&] { return m_count >= count; });
}

void RawTcpServer::probe() const
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(m_port);
    // The connection lands in the listener's backlog, so the accept loop counts it like any other.
    const int result = connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(socket);
    if (result != 0)
        throw std::runtime_error("cannot connect to the raw test server");
}

RawTcpServer::Behaviour RawTcpServer::silent()
{
    return [](int socket, const std::atomic<bool>& stopping) { holdOpen(socket, stopping); };
}

RawTcpServer::Behaviour RawTcpServer::sendThenStall(std::string text)
{
    return [text](int socket, const std::atomic<bool>& stopping) {
        if (sendAll(socket, text, stopping))
            holdOpen(socket, stopping);
    };
}

RawTcpServer::Behaviour RawTcpServer::mailStallAfterEhlo()
{
    return [](int socket, const std::atomic<bool>& stopping) {
        if (!sendAll(socket, "220 stall.test ESMTP\r\n", stopping))
            return;
        // The client's EHLO (or HELO) line, however it arrives.
        std::string line;
        char buffer[512];
        // Reads until a newline has arrived, however many pieces the line comes in.
        while (!stopping && line.find('\n') == std::string::npos) {
            pollfd entry{socket, POLLIN, 0};
            if (poll(&entry, 1, 20) <= 0)
                continue;
            const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            line.append(buffer, size_t(got));
        }
        if (sendAll(socket, "250-stall.test\r\n250-AUTH PLAIN LOGIN\r\n250 STARTTLS\r\n", stopping))
            holdOpen(socket, stopping);
    };
}

RawTcpServer::Behaviour RawTcpServer::dripFeed(std::string head, std::string body,
                                               std::chrono::milliseconds pause)
{
    return [head, body, pause](int socket, const std::atomic<bool>& stopping) {
        if (!sendAll(socket, head, stopping))
            return;
        for (const char c : body) {
            // The pause comes before each byte, so a 5-byte body with a 100 ms pause takes at
            // least 500 ms.
            std::this_thread::sleep_for(pause);
            if (stopping || !sendAll(socket, std::string(1, c), stopping))
                return;
        }
        // Half-closing ends the body for the peer while still reading, until the peer closes or
        // the server stops.
        shutdown(socket, SHUT_WR);
        holdOpen(socket, stopping);
    };
}

RawTcpServer::Behaviour RawTcpServer::endless(std::string head, std::string filler)
{
    return [head, filler](int socket, const std::atomic<bool>& stopping) {
        if (!sendAll(socket, head, stopping))
            return;
        // Ends when stopping is set or a send fails because the peer has gone.
        while (!stopping && sendAll(socket, filler, stopping)) {
        }
    };
}
