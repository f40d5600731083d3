#pragma once

#include "base/Error.h"

// Raised when a web request fails; the message says what failed ("timed out", "connection
// refused", "HTTP 500", "response too large", "invalid time-out setting", ...).
class WebRequestError : public Error
{
public:
    /// How far the request got before it failed.
    enum class Reach
    {
        /// Nothing that could speak TLS was met: no traffic at all, a name that does not
        /// resolve, a port that refused or could not be reached in time, or a port that
        /// answered in plain text.
        NoTlsServer,
        /// A server was reached and the failure came from it or on the way to it: a rejected
        /// certificate, a failed TLS handshake, a time-out or a broken answer.
        Server,
    };

    explicit WebRequestError(QString message, Reach reach = Reach::Server)
        : Error(std::move(message)), m_reach(reach)
    {
    }

    Reach reach() const { return m_reach; }

private:
    Reach m_reach;
};
