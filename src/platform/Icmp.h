#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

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
    /// The round trip of an echo reply in microseconds (0 for any other outcome).
    qint64 roundTripUs = 0;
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

/// How EchoSession::echoEach spreads a long run of requests over time.
struct EchoPacing
{
    /// The most requests waiting for their answer at any moment (1 or more).
    int maxInFlight = 1;
    /// The least time from one send to the next.
    std::chrono::microseconds interval{0};
};

/// Sends one ICMP echo request carrying "payload" to the IPv4 address "dottedIPv4" (dotted
/// decimal, nothing else) and waits up to "receiveTimeoutMs" for the matching reply. Blocks the
/// calling thread; safe to call from several threads at once; never throws. When the calling
/// thread's stop flag (StopFlag::requested) is set, before the request or while it waits, it
/// returns within 50 ms with status Error and the detail "cancelled". Opens an ICMP socket of
/// its own for the one request; an EchoSession keeps one for many.
EchoReply sendEcho(const QString& dottedIPv4, int receiveTimeoutMs,
                   const QByteArray& payload = defaultEchoPayload());

/// An ICMP endpoint that keeps its socket (and what the socket needs to see only its own
/// replies) from its first request until it goes away, so that a check of many hosts pays for
/// opening it once. Every request gets a sequence number of its own and every reply is matched
/// as strictly as sendEcho does it: target, identifier, sequence, data, or an ICMP error that
/// quotes the request. One thread at a time uses a session; threads that send at the same time
/// each use their own (or sendEcho). Never throws.
class EchoSession
{
public:
    EchoSession();
    ~EchoSession();
    EchoSession(const EchoSession&) = delete;
    EchoSession& operator=(const EchoSession&) = delete;

    /// Like sendEcho, over the session's socket.
    EchoReply echo(const QString& dottedIPv4, int receiveTimeoutMs,
                   const QByteArray& payload = defaultEchoPayload());

    /// Sends one echo request to each of "dottedIPv4s" at once (in their order) and waits until
    /// every one is answered or has waited "receiveTimeoutMs" since it was sent. The outcomes
    /// come in the order of the addresses, each as sendEcho would give it for that address; an
    /// address may appear more than once and gets a request of its own each time. The stop flag
    /// ends the wait as for sendEcho: every request not yet answered is then "cancelled".
    QList<EchoReply> echoAll(const QStringList& dottedIPv4s, int receiveTimeoutMs,
                             const QByteArray& payload = defaultEchoPayload());

    /// The least time between two requests of this session (0, the initial value, sends each
    /// one at once), like fping's -i: a large round then never bursts onto the network. The
    /// answers are still taken while the session waits to send the next request, and each
    /// request's time-out runs from its own send.
    void setSendInterval(std::chrono::microseconds interval);
    /// Sends one echo request to each of "dottedIPv4s", in their order, on the session's
    /// socket: never more than pacing.maxInFlight of them waiting at once, each send at least
    /// pacing.interval after the one before, the answers taken meanwhile. Every address gets
    /// exactly one outcome, as sendEcho would give it, handed to "onOutcome" with the address's
    /// index on the calling thread as soon as it is known (so answers come out of order). The
    /// stop flag ends the run as for echoAll. What onOutcome throws ends the run and leaves
    /// this call.
    void echoEach(const QStringList& dottedIPv4s, int receiveTimeoutMs, const EchoPacing& pacing,
                  const std::function<void(qsizetype, const EchoReply&)>& onOutcome,
                  const QByteArray& payload = defaultEchoPayload());

private:
    struct Socket;
    std::unique_ptr<Socket> m_socket;
    std::chrono::microseconds m_sendInterval{0};
};
