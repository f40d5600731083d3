/*
 * Gives the metrics tests a bare TCP client that talks to the server with no HTTP library in
 * between. TestSocket connects when built and closes its descriptor when destroyed.
 * parseHttpAnswer splits the bytes read into status, lower-cased headers and body. httpExchange
 * chains them for one request on a fresh connection: connect, send, read until close, parse.
 */
#include "HttpExchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TestSocket::TestSocket(const MetricsAddress& address)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(address.port);
        std::memcpy(&in6->sin6_addr, address.bytes.data(), 16);
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(address.port);
        std::memcpy(&in4->sin_addr, address.bytes.data(), 4);
        length = sizeof *in4;
    }
    // The family filled in above picks IPv4 or IPv6, and SOCK_CLOEXEC keeps the descriptor out of
    // any child process a test starts.
    m_fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&storage), length) != 0)
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
}

TestSocket::~TestSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TestSocket::send(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a connection the server already closed fail with an error
        // instead of raising SIGPIPE, which would end the whole test process.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string TestSocket::readToEnd(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string out;
    char buffer[65536];
    for (;;) {
        // Recomputed each round so that poll waits only for what remains; once less than a
        // millisecond is left, the cast gives 0 and reading stops.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{m_fd, POLLIN, 0};
        // A poll that times out or fails goes back to the deadline check rather than on to recv.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // recv gives 0 when the server closes its side, the normal end; an error also ends
        // reading, keeping what came before it.
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

bool TestSocket::waitForClose(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{m_fd, POLLIN, 0};
        // Polls in 100 ms slices, so the wait can run up to about 100 ms past the limit.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
    return false;
}

HttpAnswer parseHttpAnswer(const std::string& raw)
{
    HttpAnswer answer;
    const std::size_t headEnd = raw.find("\r\n\r\n");
    // Without the blank line that ends the head, the answer stays at status 0 with no headers and
    // an empty body.
    if (headEnd == std::string::npos)
        return answer;
    const std::string head = raw.substr(0, headEnd);
    answer.body = raw.substr(headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    // Only an HTTP/1.1 status line is read: the three characters after "HTTP/1.1 " give the
    // status, e.g. "HTTP/1.1 404 Not Found" gives 404.
    if (statusLine.rfind("HTTP/1.1 ", 0) == 0)
        answer.status = std::stoi(statusLine.substr(9, 3));
    // The last header line has no CRLF after it, so the find that gives npos takes the rest of the
    // head and ends the loop.
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Spaces after the colon are dropped but trailing ones are kept, and a repeated header
        // name keeps only its last value.
        answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return answer;
}

HttpAnswer httpExchange(const MetricsAddress& address, const std::string& request)
{
    TestSocket socket(address);
    // A failed send is recorded as a failure, but reading still goes on, so the test sees whatever
    // the server answered.
    EXPECT_TRUE(socket.send(request));
    return parseHttpAnswer(socket.readToEnd(std::chrono::seconds(10)));
}
