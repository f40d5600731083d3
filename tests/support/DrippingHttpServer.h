#pragma once

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// A web peer that never finishes its answer: once a request arrives it sends "atOnce", then
/// "dripped" once per interval, over and over, for as long as the client stays. With the head in
/// "atOnce" the body drips (say a byte at a time); with only the status line there, the head
/// drips (an endless run of header lines, say one line at a time). It records how long each client
/// held on, from its connection to its close, so a test can see what one dripping page costs a
/// caller. Listens on "address" and "port" in the creating thread's network namespace (loopback or
/// a namespace the test made).
class DrippingHttpServer
{
public:
    using Clock = std::chrono::steady_clock;

    DrippingHttpServer(const std::string& address, int port, QByteArray atOnce, QByteArray dripped,
                       std::chrono::milliseconds interval = std::chrono::seconds(1));
    /// Closes every connection and stops listening.
    ~DrippingHttpServer();
    DrippingHttpServer(const DrippingHttpServer&) = delete;
    DrippingHttpServer& operator=(const DrippingHttpServer&) = delete;

    /// A head that announces a long body; the body then drips.
    static QByteArray longBodyHead();
    /// Just the status line; header lines then drip without end.
    static QByteArray statusLineOnly();

    /// Whether the server listens (false when the address or port could not be taken).
    bool listening() const { return m_listener >= 0; }
    /// How many clients have connected so far.
    int connections() const;
    /// How long each client that has gone held its connection, in the order they went.
    std::vector<std::chrono::milliseconds> heldTimes() const;

private:
    struct Client
    {
        int socket = -1;
        Clock::time_point connected;
        Clock::time_point nextDrip;
        bool asked = false;
    };

    void serve();
    // False when the client has gone.
    bool read(Client& client);
    bool drip(Client& client, Clock::time_point now);

    QByteArray m_atOnce;
    QByteArray m_dripped;
    std::chrono::milliseconds m_interval;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    int m_connections = 0;
    std::vector<std::chrono::milliseconds> m_held;
};
