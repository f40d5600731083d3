#pragma once

#include "support/LoopbackHttpServer.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// A fake air-conditioner unit on loopback: a real HTTP server whose page carries the status
/// on its sixth line and the temperature on its eleventh, as the units' built-in pages do.
/// Each GET gets the next scripted answer (the last one repeats) and is counted.
class FakeUnit
{
public:
    struct Answer
    {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0}; ///< how long the unit thinks before it answers
    };
    using Clock = std::chrono::steady_clock;

    /// A unit page: "<td>" + status + "</td>" on line 6 and "  <b>" + temperature + "</b> " on
    /// line 11, lines ended by CR LF.
    static Answer reading(const std::string& status, const std::string& temperature);
    /// The same page cut to its first "lines" lines (no line end after the last one).
    static Answer firstLines(int lines);
    /// An HTTP error status with a short body.
    static Answer error(int status);

    /// Every GET gets "always".
    explicit FakeUnit(Answer always);
    /// GET n (from 0) gets answers[n]; later ones get the last answer.
    explicit FakeUnit(std::vector<Answer> answers);
    ~FakeUnit();
    FakeUnit(const FakeUnit&) = delete;
    FakeUnit& operator=(const FakeUnit&) = delete;

    /// The unit address as the list holds it: "127.0.0.1:" + port.
    QString address() const;
    /// How many GETs arrived.
    int requestCount() const;
    /// When each GET arrived.
    std::vector<Clock::time_point> requestTimes() const;
    /// Runs on the server's thread when GET n arrives, before it is answered.
    void setObserver(std::function<void(int request)> observer);

private:
    void answer(const httplib::Request& request, httplib::Response& response);

    std::vector<Answer> m_answers;
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_times;
    std::function<void(int)> m_observer;
    std::unique_ptr<LoopbackHttpServer> m_server;
};
