#include "metrics/MetricsServer.h"

#include "metrics/HttpHead.h"
#include "metrics/MetricsError.h"
#include "metrics/MetricsFormat.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The bounds every client is held to (see the class comment).
constexpr auto kHeadTimeout = std::chrono::seconds(10);
constexpr auto kWriteTimeout = std::chrono::seconds(10);
constexpr auto kDrainTimeout = std::chrono::seconds(1);
constexpr std::size_t kMaxConnections = 32;
constexpr std::size_t kMaxConnectionsPerClient = 8;
constexpr std::size_t kDrainLimit = 1 << 20;
constexpr int kBacklog = 64;

/// A file descriptor closed with its owner.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

/// Who a connection comes from, for the per-client cap: an IPv4 address (as IPv4-mapped
/// IPv6), or the /64 network of an IPv6 address, since one IPv6 host commonly holds a whole
/// /64 and could otherwise pass as many clients.
using ClientKey = std::array<unsigned char, 16>;

ClientKey clientKey(const sockaddr_storage& peer)
{
    ClientKey key{};
    if (peer.ss_family == AF_INET) {
        key[10] = key[11] = 0xff;
        std::memcpy(key.data() + 12, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, 4);
    } else if (peer.ss_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        std::memcpy(key.data(), &address, 16);
        if (!IN6_IS_ADDR_V4MAPPED(&address))
            std::fill(key.begin() + 8, key.end(), 0);
    }
    return key;
}

struct Connection
{
    enum class State
    {
        ReadingHead, ///< waiting for (the rest of) a request head
        Writing,     ///< sending an answer
        Draining,    ///< answer sent, our side shut: reading what the client still sends
        Closed,
    };

    Fd fd;
    State state = State::ReadingHead;
    std::string input;
    std::string outHead;
    std::shared_ptr<const QByteArray> outBody;
    std::size_t sent = 0; // over outHead, then outBody
    bool closeAfter = false;
    std::size_t drained = 0;
    ClientKey client{};
    // When the connection last moved: the wait for the current head began, the answer last
    // took bytes, or draining began. The one quiet longest gives way when the server is full.
    Clock::time_point quietSince;
    Clock::time_point deadline;
};

// Makes closing the connection reset it: an answer the client did not take is dropped at once
// instead of lingering in the kernel (where a client that never reads would keep it, and not
// even learn that the connection is gone).
void resetOnClose(Connection& c)
{
    const linger abort{1, 0};
    ::setsockopt(c.fd.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

QString listenError(int error, const MetricsAddress& address)
{
    const QString where = address.text();
    switch (error) {
    case EADDRINUSE:
        return QStringLiteral("%1 is already in use by another program").arg(where);
    case EADDRNOTAVAIL:
        return QStringLiteral("%1 is not an address of this machine").arg(where);
    case EACCES:
        return QStringLiteral("%1 needs privileges this program does not have").arg(where);
    default:
        return QStringLiteral("cannot listen on %1: %2")
            .arg(where, QString::fromLocal8Bit(std::strerror(error)));
    }
}

std::string responseHead(int status, const char* reason, const char* contentType,
                         std::size_t length, bool close, const char* extra = "")
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + ' ' + reason + "\r\n";
    head += "Content-Type: ";
    head += contentType;
    head += "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    head += extra;
    head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    return head;
}

} // namespace

class MetricsServer::Loop
{
public:
    explicit Loop(const MetricsAddress& requested);
    ~Loop();

    void publish(std::shared_ptr<const MetricsSnapshot> snapshot)
    {
        const std::lock_guard lock(m_mutex);
        m_snapshot.swap(snapshot);
        // The old snapshot goes when "snapshot" does, after the lock is released.
    }

    MetricsAddress address() const { return m_address; }

private:
    void run();
    void acceptAll(Clock::time_point now);
    template <typename Filter> void evictQuietest(const Filter& among);
    void readHead(Connection& c, Clock::time_point now);
    void serveBuffered(Connection& c, Clock::time_point now);
    void answer(Connection& c, const HttpHead& head, Clock::time_point now);
    void write(Connection& c, Clock::time_point now);
    void drain(Connection& c);
    std::shared_ptr<const QByteArray> currentBody();

    MetricsAddress m_address;
    Fd m_listen;
    Fd m_wakeRead;
    Fd m_wakeWrite;

    std::mutex m_mutex;
    std::shared_ptr<const MetricsSnapshot> m_snapshot; // guarded by m_mutex

    // The serving thread's own state.
    std::list<Connection> m_connections;
    std::shared_ptr<const MetricsSnapshot> m_formattedFrom;
    std::shared_ptr<const QByteArray> m_body;
    Clock::time_point m_acceptPausedUntil;

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

MetricsServer::Loop::Loop(const MetricsAddress& requested)
    : m_address(requested), m_snapshot(std::make_shared<const MetricsSnapshot>())
{
    const int family = requested.ipv6 ? AF_INET6 : AF_INET;
    m_listen = Fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (m_listen.get() < 0)
        throw MetricsError(listenError(errno, requested));
    const int on = 1;
    ::setsockopt(m_listen.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_storage storage{};
    socklen_t length = 0;
    if (requested.ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(requested.port);
        std::memcpy(&in6->sin6_addr, requested.bytes.data(), 16);
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(requested.port);
        std::memcpy(&in4->sin_addr, requested.bytes.data(), 4);
        length = sizeof *in4;
    }
    if (::bind(m_listen.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(m_listen.get(), kBacklog) != 0) {
        throw MetricsError(listenError(errno, requested));
    }
    if (::getsockname(m_listen.get(), reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
        m_address.port = ntohs(requested.ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }

    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        throw MetricsError(listenError(errno, requested));
    m_wakeRead = Fd(pipeFds[0]);
    m_wakeWrite = Fd(pipeFds[1]);

    m_thread = std::thread([this] { run(); });
}

MetricsServer::Loop::~Loop()
{
    m_stop = true;
    const char byte = 0;
    while (::write(m_wakeWrite.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
}

std::shared_ptr<const QByteArray> MetricsServer::Loop::currentBody()
{
    std::shared_ptr<const MetricsSnapshot> snapshot;
    {
        const std::lock_guard lock(m_mutex);
        snapshot = m_snapshot;
    }
    if (snapshot != m_formattedFrom || !m_body) {
        m_body = std::make_shared<const QByteArray>(formatMetrics(*snapshot));
        m_formattedFrom = std::move(snapshot);
    }
    // The process figures change between scrapes: read afresh each time.
    return std::make_shared<const QByteArray>(*m_body +
                                              formatProcessMetrics(currentProcessStats()));
}

void MetricsServer::Loop::run()
{
    std::vector<pollfd> fds;
    std::vector<Connection*> polled;
    while (!m_stop) {
        const Clock::time_point now = Clock::now();
        fds.clear();
        polled.clear();
        fds.push_back({m_wakeRead.get(), POLLIN, 0});
        const bool acceptNow = now >= m_acceptPausedUntil;
        fds.push_back({acceptNow ? m_listen.get() : -1, POLLIN, 0});
        Clock::time_point wake = now + std::chrono::seconds(1);
        if (!acceptNow)
            wake = std::min(wake, m_acceptPausedUntil);
        for (Connection& c : m_connections) {
            fds.push_back(
                {c.fd.get(),
                 static_cast<short>(c.state == Connection::State::Writing ? POLLOUT : POLLIN), 0});
            polled.push_back(&c);
            wake = std::min(wake, c.deadline);
        }
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(wake - now, Clock::duration::zero()));
        if (::poll(fds.data(), fds.size(), static_cast<int>(waitMs.count())) < 0 && errno != EINTR)
            break;
        if (m_stop)
            break;
        if (fds[0].revents) {
            char sink[64];
            while (::read(m_wakeRead.get(), sink, sizeof sink) > 0) {
            }
        }

        const Clock::time_point after = Clock::now();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Connection& c = *polled[i];
            if (!fds[i + 2].revents)
                continue;
            switch (c.state) {
            case Connection::State::ReadingHead:
                readHead(c, after);
                break;
            case Connection::State::Writing:
                write(c, after);
                break;
            case Connection::State::Draining:
                drain(c);
                break;
            case Connection::State::Closed:
                break;
            }
        }
        for (Connection& c : m_connections) {
            if (c.state != Connection::State::Closed && after >= c.deadline) {
                if (c.state == Connection::State::Writing)
                    resetOnClose(c);
                c.state = Connection::State::Closed;
            }
        }
        m_connections.remove_if(
            [](const Connection& c) { return c.state == Connection::State::Closed; });
        if (fds[1].revents)
            acceptAll(after);
    }
    m_connections.clear();
}

void MetricsServer::Loop::acceptAll(Clock::time_point now)
{
    // Fewer per pass than one client may hold, so that a connection is never pushed out by
    // others taken in the same pass, before its request could even be read.
    for (std::size_t taken = 0; taken < kMaxConnectionsPerClient - 1; ++taken) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        Fd fd(::accept4(m_listen.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                        SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd.get() < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory: try again a little later rather than spin.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                m_acceptPausedUntil = now + std::chrono::milliseconds(100);
            return;
        }
        const ClientKey client = clientKey(peer);
        // A client at its cap gives up one of its own connections, so that it can never push
        // out another client's; a full server gives up the connection quiet longest. Either
        // way the new one is taken: a scraper always gets in, however many stuck clients hold.
        const auto sameClient = [&client](const Connection& c) { return c.client == client; };
        if (static_cast<std::size_t>(std::count_if(m_connections.begin(), m_connections.end(),
                                                   sameClient)) >= kMaxConnectionsPerClient) {
            evictQuietest(sameClient);
        } else if (m_connections.size() >= kMaxConnections) {
            evictQuietest([](const Connection&) { return true; });
        }
        Connection& c = m_connections.emplace_back();
        c.fd = std::move(fd);
        c.client = client;
        c.quietSince = Clock::now();
        c.deadline = now + kHeadTimeout;
    }
}

template <typename Filter> void MetricsServer::Loop::evictQuietest(const Filter& among)
{
    // A connection waiting for its head, or an answer the client does not take, is quiet
    // since it last moved; a scraper being answered moves all the time and is the last to go.
    // One that has its whole answer and is draining goes only when no other is left: closing
    // it early could cut its answer off.
    auto victim = m_connections.end();
    bool victimDraining = true;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (!among(*it))
            continue;
        const bool draining = it->state == Connection::State::Draining;
        if (victim == m_connections.end() || (victimDraining && !draining) ||
            (draining == victimDraining && it->quietSince < victim->quietSince)) {
            victim = it;
            victimDraining = draining;
        }
    }
    if (victim != m_connections.end()) {
        resetOnClose(*victim);
        m_connections.erase(victim);
    }
}

void MetricsServer::Loop::readHead(Connection& c, Clock::time_point now)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            c.input.append(buffer, static_cast<std::size_t>(n));
            if (c.input.size() > kHttpHeadLimit * 2)
                break; // more than any head: the parser says so below
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        c.state = Connection::State::Closed; // the client closed or the connection broke
        return;
    }
    serveBuffered(c, now);
}

void MetricsServer::Loop::serveBuffered(Connection& c, Clock::time_point now)
{
    HttpHead head;
    std::size_t length = 0;
    switch (HttpHeadParser::parse(c.input, head, length)) {
    case HttpHeadParser::Result::Incomplete:
        return;
    case HttpHeadParser::Result::Bad: {
        static const auto body = std::make_shared<const QByteArray>("400 bad request\n");
        c.outHead = responseHead(400, "Bad Request", "text/plain; charset=utf-8",
                                 static_cast<std::size_t>(body->size()), true);
        c.outBody = body;
        c.closeAfter = true;
        c.input.clear();
        break;
    }
    case HttpHeadParser::Result::Complete:
        c.input.erase(0, length);
        answer(c, head, now);
        break;
    }
    c.sent = 0;
    c.state = Connection::State::Writing;
    c.quietSince = now;
    c.deadline = now + kWriteTimeout;
    write(c, now);
}

void MetricsServer::Loop::answer(Connection& c, const HttpHead& head, Clock::time_point)
{
    // A body is never read: the answer goes out and the connection closes after it.
    c.closeAfter = !head.keepAlive || head.hasBody;
    if (head.hasBody)
        c.input.clear();
    if (head.path != "/metrics") {
        static const auto body = std::make_shared<const QByteArray>("404 page not found\n");
        c.outHead = responseHead(404, "Not Found", "text/plain; charset=utf-8",
                                 static_cast<std::size_t>(body->size()), c.closeAfter);
        c.outBody = head.method == "HEAD" ? nullptr : body;
    } else if (head.method == "GET" || head.method == "HEAD") {
        const auto body = currentBody();
        c.outHead = responseHead(200, "OK", kMetricsContentType,
                                 static_cast<std::size_t>(body->size()), c.closeAfter);
        c.outBody = head.method == "HEAD" ? nullptr : body;
    } else {
        static const auto body = std::make_shared<const QByteArray>("405 method not allowed\n");
        c.outHead = responseHead(405, "Method Not Allowed", "text/plain; charset=utf-8",
                                 static_cast<std::size_t>(body->size()), c.closeAfter,
                                 "Allow: GET, HEAD\r\n");
        c.outBody = body;
    }
}

void MetricsServer::Loop::write(Connection& c, Clock::time_point now)
{
    const std::size_t bodySize = c.outBody ? static_cast<std::size_t>(c.outBody->size()) : 0;
    const std::size_t total = c.outHead.size() + bodySize;
    while (c.sent < total) {
        // Head and body in one call: a head sent alone would wait for the client's delayed
        // acknowledgement before the body follows.
        iovec parts[2];
        int count = 0;
        if (c.sent < c.outHead.size())
            parts[count++] = {c.outHead.data() + c.sent, c.outHead.size() - c.sent};
        const std::size_t bodySent = c.sent > c.outHead.size() ? c.sent - c.outHead.size() : 0;
        if (bodySize > bodySent) {
            parts[count++] = {const_cast<char*>(c.outBody->constData()) + bodySent,
                              bodySize - bodySent};
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = ::sendmsg(c.fd.get(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            c.sent += static_cast<std::size_t>(n);
            // The moment itself, not the loop's: connections served in one pass must not
            // tie, or a scraper could look as quiet as the stuck clients around it.
            if (n > 0)
                c.quietSince = Clock::now();
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return; // the rest when the socket takes more
        c.state = Connection::State::Closed;
        return;
    }
    c.outHead.clear();
    c.outBody.reset();
    if (c.closeAfter) {
        // Shut our side and read what is still coming, so that closing does not reset the
        // connection before the client has read the answer.
        ::shutdown(c.fd.get(), SHUT_WR);
        c.state = Connection::State::Draining;
        c.quietSince = now;
        c.deadline = now + kDrainTimeout;
        return;
    }
    c.state = Connection::State::ReadingHead;
    c.quietSince = now;
    c.deadline = now + kHeadTimeout;
    if (!c.input.empty())
        serveBuffered(c, now); // a request the client sent before this answer
}

void MetricsServer::Loop::drain(Connection& c)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            c.drained += static_cast<std::size_t>(n);
            if (c.drained > kDrainLimit)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        break;
    }
    c.state = Connection::State::Closed;
}

MetricsServer::MetricsServer(const MetricsAddress& address)
    : m_loop(std::make_unique<Loop>(address))
{
}

MetricsServer::~MetricsServer() = default;

std::unique_ptr<MetricsServer> MetricsServer::fromSettingsText(const QString& text)
{
    if (text.trimmed().isEmpty())
        return nullptr;
    return std::make_unique<MetricsServer>(parseMetricsAddress(text));
}

void MetricsServer::publish(MetricsSnapshot snapshot)
{
    m_loop->publish(std::make_shared<const MetricsSnapshot>(std::move(snapshot)));
}

MetricsAddress MetricsServer::address() const
{
    return m_loop->address();
}

QString MetricsServer::url() const
{
    return QStringLiteral("http://") + m_loop->address().text() + QStringLiteral("/metrics");
}
