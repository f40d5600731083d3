#pragma once

#include <QByteArray>
#include <QString>

/// The outcome of one ICMP echo request.
struct EchoReply
{
    enum class Status
    {
        Echo,        ///< the target answered with an echo reply that matches the request
        TimedOut,    ///< no matching answer within the receive time-out
        Unreachable, ///< a router or the target reported the target as unreachable
        Error        ///< the request could not be sent (bad address, no ICMP access, ...)
    };

    Status status = Status::Error;
    /// Milliseconds from sending the request to the outcome (the round trip for an echo).
    int roundTripMs = 0;
    /// A readable account of the outcome, for logs and error messages.
    QString detail;
    /// The dotted address that sent the answer; empty when none came.
    QString fromAddress;
    /// The system allows this program no ICMP socket at all (neither an unprivileged ping
    /// socket nor a raw socket), so no request could be sent; the status is then Error. The
    /// user can allow one with the net.ipv4.ping_group_range sysctl or the cap_net_raw
    /// capability.
    bool notPermitted = false;

    /// The status as a short text: exactly "Echo" for an echo reply.
    QString statusText() const
    {
        switch (status) {
        case Status::Echo:
            return QStringLiteral("Echo");
        case Status::TimedOut:
            return QStringLiteral("TimedOut");
        case Status::Unreachable:
            return QStringLiteral("Unreachable");
        case Status::Error:
            break;
        }
        return QStringLiteral("Error");
    }
};

/// The data of an echo request when the caller gives none: 32 bytes, as the classic ping tools
/// send.
inline QByteArray defaultEchoPayload()
{
    return QByteArrayLiteral("abcdefghijklmnopqrstuvwabcdefghi");
}

/// Sends one ICMP echo request carrying "payload" to the IPv4 address "dottedIPv4" (dotted
/// decimal, nothing else) and waits up to "receiveTimeoutMs" for the matching reply. Blocks the
/// calling thread; safe to call from several threads at once; never throws. When the calling
/// thread's stop flag (StopFlag::requested) is set, before the request or while it waits, it
/// returns within 50 ms with status Error and the detail "cancelled".
EchoReply sendEcho(const QString& dottedIPv4, int receiveTimeoutMs,
                   const QByteArray& payload = defaultEchoPayload());
