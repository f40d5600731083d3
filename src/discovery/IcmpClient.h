#pragma once

#include "platform/Icmp.h"

#include <QByteArray>
#include <QString>

#include <functional>

/// An ICMP echo client as a sweep uses it: the host to ping, the receive time-out, and a reply
/// handler that runs for every request that could be sent, on the calling thread, before
/// Ping returns, whether an answer came or the wait timed out.
class IcmpClient
{
public:
    /// The dotted IPv4 address to ping.
    QString Host;
    /// Milliseconds to wait for the answer.
    int ReceiveTimeout = 0;
    /// Called with the outcome of each request that was sent.
    std::function<void(const EchoReply&)> OnReply;

    /// Sends one echo request carrying "data" to Host and hands the outcome to OnReply. Throws
    /// Error, without calling OnReply, when the request cannot be sent (Host is no address,
    /// no ICMP access, ...).
    void Ping(const QByteArray& data);
};
