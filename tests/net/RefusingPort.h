#pragma once

#include <QString>

// A loopback port where nothing listens: the socket is bound (so no one else takes the port)
// but never listens, so every connection attempt is refused at once.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    /// "127.0.0.1:" + port.
    QString hostAndPort() const;
    /// "http://" + hostAndPort() + path.
    QString url(const QString& path = QStringLiteral("/")) const;

private:
    int m_socket = -1;
    int m_port = -1;
};
