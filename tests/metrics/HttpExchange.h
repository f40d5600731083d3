#pragma once

#include "metrics/MetricsAddress.h"

#include <chrono>
#include <map>
#include <string>

/// One answer as a bare client read it off the socket.
struct HttpAnswer
{
    int status = 0;                             ///< 0 when no status line came
    std::map<std::string, std::string> headers; ///< names in lower case
    std::string body;                           ///< everything after the head

    /// The value of header "name" (lower case), empty when it did not come.
    std::string header(const std::string& name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

/// A connected TCP socket to "address" (closed with the object); the test's own bare client.
class TestSocket
{
public:
    explicit TestSocket(const MetricsAddress& address);
    ~TestSocket();
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;

    int fd() const { return m_fd; }
    /// Sends all of "bytes"; false when the server closed or reset the connection.
    bool send(const std::string& bytes);
    /// Reads until the server closes or "limit" passes; what came.
    std::string readToEnd(std::chrono::milliseconds limit);
    /// Waits up to "limit" for the server to close (reading and dropping what comes).
    bool waitForClose(std::chrono::milliseconds limit);

private:
    int m_fd = -1;
};

/// Sends "request" on a new connection and reads the answer until the server closes it
/// (the request should ask for "Connection: close"), within 10 s.
HttpAnswer httpExchange(const MetricsAddress& address, const std::string& request);

/// Splits raw answer bytes into status, headers and body.
HttpAnswer parseHttpAnswer(const std::string& raw);
