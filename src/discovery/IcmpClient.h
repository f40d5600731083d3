#pragma once

#include "platform/Icmp.h"

#include <QByteArray>
#include <QString>

#include <functional>

/// An ICMP echo client as a sweep uses it: the host to ping, the receive time-out, and a reply
/// handler that runs for every request that could be sent, on the calling thread, before
/// ping() returns, whether an answer came or the wait timed out.
class IcmpClient
{
public:
    /// The dotted IPv4 address to ping.
    QString host;
    /// Milliseconds to wait for the answer.
    int receiveTimeout = 0;
    /// Called with the outcome of each request that was sent.
    std::function<void(const EchoReply&)> onReply;

    /// Sends one echo request carrying "data" to host and hands the outcome to onReply. Throws
    /// Error, without calling onReply, when the request cannot be sent (host is no address,
    /// no ICMP access, ...).
    void ping(const QByteArray& data);
};
