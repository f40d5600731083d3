/*
 * Serves clients from one poll loop on a background thread. The loop accepts clients, waits for
 * each one's first bytes, sends the fixed opening and then repeats the drip on a timer until the
 * client leaves or the object is destroyed. The constructor sets up the listening socket before
 * the thread exists. If any step fails, the thread never starts and listening() stays false. The
 * mutex guards only the connection count and the held times, which the test thread reads while the
 * loop writes them. m_stop is atomic, so the destructor can end the loop without taking the mutex.
 */
#include "support/DrippingHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>

namespace {

// How often the serving loop looks at the stop request at the latest.
constexpr std::chrono::milliseconds PollStep{20};

} // namespace

DrippingHttpServer::DrippingHttpServer(const std::string& address, int port, QByteArray atOnce,
                                       QByteArray dripped, std::chrono::milliseconds interval)
    : m_atOnce(std::move(atOnce)), m_dripped(std::move(dripped)), m_interval(interval)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    // SO_REUSEADDR lets a test bind the same port again right after an earlier server closed it.
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(quint16(port));
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listener, 16) != 0) {
        ::close(listener);
        return;
    }
    // m_listener is set only after bind and listen both succeed, so listening() reports the whole
    // setup.
    m_listener = listener;
    m_thread = std::thread([this] { serve(); });
}

DrippingHttpServer::~DrippingHttpServer()
{
    // serve() sees the flag within about PollStep, because each poll waits at most that long
    // before the loop checks it again.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

QByteArray DrippingHttpServer::longBodyHead()
{
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                             "Content-Length: 1000000\r\n\r\n<html>\r\n");
}

QByteArray DrippingHttpServer::statusLineOnly()
{
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\n");
}

int DrippingHttpServer::connections() const
{
    const std::lock_guard lock(m_mutex);
    return m_connections;
}

std::vector<std::chrono::milliseconds> DrippingHttpServer::heldTimes() const
{
    const std::lock_guard lock(m_mutex);
    return m_held;
}

void DrippingHttpServer::serve()
{
    std::list<Client> clients;
    while (!m_stop) {
        // The listener is always entry 0, so the k-th client in the list matches poll entry k+1.
        std::vector<pollfd> waits{{m_listener, POLLIN, 0}};
        for (const Client& client : clients)
            waits.push_back({client.socket, POLLIN, 0});
        Clock::time_point wake = Clock::now() + PollStep;
        // A client that is due for a drip shortens the wait so its bytes go out on time. For
        // example, with a drip due in 5 ms, poll waits 5 ms instead of 20.
        for (const Client& client : clients)
            if (client.asked)
                wake = std::min(wake, client.nextDrip);
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
        ::poll(waits.data(), waits.size(), int(std::max<qint64>(wait.count(), 0)));

        if (waits[0].revents & POLLIN) {
            const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket >= 0) {
                // The new client joins after the poll entries were built, so below its index
                // reaches waits.size() and it counts as not readable this round.
                clients.push_back(Client{socket, Clock::now(), {}, false});
                const std::lock_guard lock(m_mutex);
                ++m_connections;
            }
        }
        const Clock::time_point now = Clock::now();
        std::size_t index = 1;
        for (auto client = clients.begin(); client != clients.end(); ++index) {
            // Any revents counts, including hang-up or error, which read() then sees as a return
            // of 0 or a failing errno.
            const bool readable = index < waits.size() && waits[index].revents != 0;
            // drip() runs only when the read kept the client; a false from either drops it.
            const bool stays = (!readable || read(*client)) && drip(*client, now);
            if (stays) {
                ++client;
                continue;
            }
            ::close(client->socket);
            {
                const std::lock_guard lock(m_mutex);
                // The held time runs from accept to this close, so it includes the wait for the
                // request.
                m_held.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                    Clock::now() - client->connected));
            }
            client = clients.erase(client);
        }
    }
    // Clients still connected when the loop stops are closed without a held time.
    for (const Client& client : clients)
        ::close(client.socket);
}

bool DrippingHttpServer::read(Client& client)
{
    char buffer[4096];
    const ssize_t size = ::recv(client.socket, buffer, sizeof buffer, MSG_DONTWAIT);
    // A return of 0 means the peer closed its side.
    if (size == 0)
        return false;
    if (size < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (!client.asked) {
        // The answer starts once the request is there: what goes at once, then the first drip
        // an interval later.
        client.asked = true;
        client.nextDrip = Clock::now() + m_interval;
        // Only the first read sends the opening, and further request bytes are read and ignored.
        // An empty opening sends nothing.
        if (!m_atOnce.isEmpty() &&
            ::send(client.socket, m_atOnce.constData(), size_t(m_atOnce.size()), MSG_NOSIGNAL) < 0)
            return false;
    }
    return true;
}

bool DrippingHttpServer::drip(Client& client, Clock::time_point now)
{
    // Nothing is sent before the request or before the due time. An empty drip leaves the client
    // connected and silent.
    if (!client.asked || now < client.nextDrip || m_dripped.isEmpty())
        return true;
    // The next drip is timed from now, not from the previous due time, so a late round moves all
    // later drips back instead of bunching them.
    client.nextDrip = now + m_interval;
    // A send that is short or fails drops the client; a drip is never resent in pieces.
    return ::send(client.socket, m_dripped.constData(), size_t(m_dripped.size()), MSG_NOSIGNAL) ==
           m_dripped.size();
}
