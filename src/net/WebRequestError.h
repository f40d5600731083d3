#pragma once

#include <QString>
#include <stdexcept>

// Raised when a web request fails; the message says what failed ("timed out", "connection
// refused", "HTTP 500", "response too large", "invalid time-out setting", ...).
class WebRequestError : public std::runtime_error
{
public:
    explicit WebRequestError(const QString& message);

    /// What failed, as text.
    QString message() const { return m_message; }

private:
    QString m_message;
};
