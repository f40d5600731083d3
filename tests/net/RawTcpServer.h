#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A bare TCP server on 127.0.0.1 with a free port for peers that misbehave on purpose: each
// accepted connection runs the behaviour on its own thread. Counts the connections it accepted.
class RawTcpServer
{
public:
    /// What the server does with one accepted socket; must return soon after stopping is set.
    using Behaviour = std::function<void(int socket, const std::atomic<bool>& stopping)>;

    explicit RawTcpServer(Behaviour behaviour);
    ~RawTcpServer();
    RawTcpServer(const RawTcpServer&) = delete;
    RawTcpServer& operator=(const RawTcpServer&) = delete;

    /// "http://127.0.0.1:" + port + path.
    QString url(const QString& path = QStringLiteral("/")) const;
    /// The number of connections accepted so far.
    int connectionCount() const;
    /// Waits until at least count connections were accepted; false when the limit ran out.
    bool waitForConnections(int count, std::chrono::milliseconds limit) const;
    /// Opens one connection of the test's own and closes it again.
    void probe() const;

    /// Accepts and never answers.
    static Behaviour silent();
    /// Sends this text at once, then stays silent with the connection open.
    static Behaviour sendThenStall(std::string text);
    /// Greets as a mail server, answers the client's EHLO with STARTTLS and AUTH on offer,
    /// then stays silent with the connection open.
    static Behaviour mailStallAfterEhlo();
    /// Sends the head at once, then the body one byte at a time with the given pause before
    /// each byte, then closes.
    static Behaviour dripFeed(std::string head, std::string body, std::chrono::milliseconds pause);
    /// Sends this head, then repeats the filler until the peer goes away.
    static Behaviour endless(std::string head, std::string filler);

private:
    void acceptLoop();

    Behaviour m_behaviour;
    int m_listener = -1;
    int m_port = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::vector<std::thread> m_connections;
    std::vector<int> m_sockets;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_accepted;
    int m_count = 0;
};
