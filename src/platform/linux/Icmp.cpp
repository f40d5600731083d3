#include "platform/Icmp.h"

#include "base/StopFlag.h"
#include "platform/IcmpPacket.h"

#include <QtEndian>

// netinet/in.h before the kernel headers, so that they leave the libc definitions alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using IcmpPacket::Answer;
using IcmpPacket::Request;
using IcmpPacket::Verdict;

// How often a wait for the reply looks at the worker's stop flag.
constexpr std::chrono::milliseconds kStopCheckInterval{50};
// Larger than any IPv4 datagram, so a read is never cut short.
constexpr size_t kReceiveBufferSize = 65536;
// Enough of an ICMP error's quote for the echo header it carries.
constexpr size_t kQuotedSize = 576;
// The most requests one round keeps in flight: their sequence numbers must differ.
constexpr qsizetype kMaxInFlight = 4096;
// How often a failed send is tried: the failure may be the report of an earlier request's ICMP
// error that a kept socket holds for its next call, which the failed call has cleared.
constexpr int kSendTries = 4;
// The most datagrams read in one go before the deadlines and the stop flag are looked at again.
constexpr int kReadsPerWake = 256;
// What a raw socket asks for as its receive buffer, so that the replies that arrive while a
// round is still being sent have room (the system may grant less).
constexpr int kRawReceiveBuffer = 1 << 20;

// Numbers the requests of this process: sequence numbers are made from it, so that no two
// requests in flight in this process share one.
std::atomic<quint32> g_requestCounter{0};
// Numbers the raw sockets of this process: their identifiers are made from it.
std::atomic<quint32> g_socketCounter{0};

QString errorText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

// Strict dotted decimal: four parts, no blanks, no leading zeros, nothing after it.
std::optional<in_addr> parseDottedIPv4(const QString& text)
{
    const QByteArray latin = text.toLatin1(); // characters beyond Latin-1 become '?'
    in_addr address{};
    if (latin.isEmpty() || latin.contains('\0') ||
        ::inet_pton(AF_INET, latin.constData(), &address) != 1)
        return std::nullopt;
    return address;
}

// Errors that mean the socket itself is unusable; any other read error is the report of some
// ICMP error that the kernel also hands over as a packet (or on the error queue).
bool isFatalReadError(int error)
{
    return error == EBADF || error == EFAULT || error == EINVAL || error == ENOTSOCK ||
           error == ENOMEM;
}

int millisecondsSince(Clock::time_point start)
{
    using namespace std::chrono;
    return int(duration_cast<milliseconds>(Clock::now() - start).count());
}

EchoReply failed(const QString& detail, int elapsedMs = 0)
{
    EchoReply reply;
    reply.status = EchoReply::Status::Error;
    reply.roundTripMs = elapsedMs;
    reply.detail = detail;
    return reply;
}

// The reply to a request that the worker's stop request ended.
EchoReply cancelled(int elapsedMs = 0)
{
    return failed(QStringLiteral("cancelled"), elapsedMs);
}

EchoReply answered(const Answer& answer, const Request& request, Clock::time_point sentAt)
{
    EchoReply reply;
    reply.status = answer.verdict == Verdict::EchoReply ? EchoReply::Status::Echo
                                                        : EchoReply::Status::Unreachable;
    const auto elapsed = Clock::now() - sentAt;
    reply.roundTripUs = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    reply.roundTripMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    reply.fromAddress = IcmpPacket::addressText(answer.from);
    if (reply.status == EchoReply::Status::Echo)
        reply.detail = QStringLiteral("Reply from %1: bytes=%2 time=%3ms")
                           .arg(reply.fromAddress)
                           .arg(request.payload.size())
                           .arg(reply.roundTripMs);
    else
        reply.detail = QStringLiteral("%1 (reported by %2)")
                           .arg(IcmpPacket::errorText(answer.type, answer.code), reply.fromAddress);
    return reply;
}

EchoReply timedOut(const Request& request, Clock::time_point sentAt, int timeoutMs)
{
    EchoReply reply;
    reply.status = EchoReply::Status::TimedOut;
    reply.roundTripMs = millisecondsSince(sentAt);
    reply.detail = QStringLiteral("No reply from %1 within %2 ms")
                       .arg(IcmpPacket::addressText(request.target))
                       .arg(timeoutMs);
    return reply;
}

// A raw socket receives a copy of every echo reply on the machine; under load the replies of
// others would fill its queue and push ours out. This kernel filter drops echo replies with
// another identifier before they are queued (errors still pass, for checking on receipt).
void acceptOnlyOurReplies(int fd, quint16 identifier)
{
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                    // X = IPv4 header length
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),                     // A = ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 2), // not an echo reply: accept
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),                     // A = identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),     // another one: reject
        BPF_STMT(BPF_RET | BPF_K, 0xffffffffU),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    // Without the filter every reply is still checked on receipt; only the load protection is lost.
    ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// One request of a round.
struct InFlight
{
    Request request;
    Clock::time_point sentAt;
    Clock::time_point deadline;
    qsizetype reply = 0;  // its place among the round's outcomes
    bool waiting = false; // sent, and neither answered nor over yet
};

} // namespace

// The session's ICMP socket, opened at the first request and kept until the session goes (or
// until it fails for good, when the next request opens a new one).
struct EchoSession::Socket
{
    Socket() : buffer(new uchar[kReceiveBufferSize]) {}
    ~Socket() { close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool isOpen() const { return fd >= 0; }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool open(QString& failure, bool& refused);
    void discardQueued();

    class Round;

    int fd = -1;
    // When the last request left, for the pacing of the next one.
    std::optional<Clock::time_point> lastSentAt;
    // A ping socket: the kernel sets the identifier, checks checksums and hands over only
    // the ICMP message of replies to this socket; errors arrive on the error queue.
    bool unprivileged = false;
    quint16 identifier = 0;
    std::unique_ptr<uchar[]> buffer; // for reading, never cleared: each read says its size
};

// Opens a ping socket where the kernel allows it, a raw socket otherwise. "refused" tells
// whether the system's permissions were what stopped both.
bool EchoSession::Socket::open(QString& failure, bool& refused)
{
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        unprivileged = true;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        socklen_t localSize = sizeof local;
        const int on = 1;
        // Binding to port 0 makes the kernel choose the identifier, unique among ping sockets.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
            failure = QStringLiteral("Cannot prepare the ping socket: %1").arg(errorText(errno));
            close();
            return false;
        }
        identifier = ntohs(local.sin_port);
        return true;
    }
    const int pingError = errno;
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        unprivileged = false;
        identifier = quint16(quint32(::getpid()) + g_socketCounter.fetch_add(1));
        // Only the types that can answer an echo request; the rest (our own request on
        // loopback, other programs' traffic) is dropped by the kernel. Checked again on receipt.
        icmp_filter filter{};
        filter.data =
            ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED));
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        acceptOnlyOurReplies(fd, identifier);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kRawReceiveBuffer, sizeof kRawReceiveBuffer);
        return true;
    }
    const int rawError = errno;
    refused = rawError == EPERM || rawError == EACCES;
    failure = QStringLiteral("%1: ping socket: %2; raw socket: %3")
                  .arg(refused ? QStringLiteral("ICMP not permitted")
                               : QStringLiteral("Cannot open an ICMP socket"),
                       errorText(pingError), errorText(rawError));
    return false;
}

// Drops what waits in the socket before a round is sent: nothing of that round (it is not sent
// yet), only late answers to earlier requests and, on a raw socket, what arrived before its
// filter; left there, it could keep the queue full when the round's replies come.
void EchoSession::Socket::discardQueued()
{
    for (int reads = 0; reads < kReadsPerWake; ++reads) {
        if (::recv(fd, buffer.get(), 1, MSG_DONTWAIT) >= 0 || errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || isFatalReadError(errno))
            break;
        // Otherwise the report of an ICMP error was consumed; read on.
    }
}

// One round of requests on an open socket: sends them, paced, and takes their answers.
class EchoSession::Socket::Round
{
public:
    Round(Socket& socket, QList<EchoReply>& replies, int timeoutMs)
        : m_socket(socket), m_replies(replies), m_timeoutMs(timeoutMs)
    {
    }

    // Has every outcome handed to "onOutcome" too, as soon as it is known.
    void setOnOutcome(const std::function<void(qsizetype, const EchoReply&)>* onOutcome)
    {
        m_onOutcome = onOutcome;
    }

    // Adds a request for the outcome at "reply"; sequence numbers are given out in send().
    void add(const in_addr& target, const QByteArray& payload, qsizetype reply)
    {
        InFlight request;
        request.request.target = ntohl(target.s_addr);
        request.request.identifier = m_socket.identifier;
        request.request.payload = payload;
        request.reply = reply;
        m_requests.push_back(std::move(request));
    }

    // Sends the requests in their order, at most pacing.maxInFlight waiting at once and each
    // pacing.interval after the one before, and takes the answers meanwhile; returns when every
    // request has its outcome.
    void stream(const EchoPacing& pacing)
    {
        using namespace std::chrono;
        if (m_requests.empty())
            return;
        m_firstSequence = quint16(
            g_requestCounter.fetch_add(quint32(m_requests.size()), std::memory_order_relaxed));
        m_socket.discardQueued();
        const qsizetype maxInFlight = qMax(pacing.maxInFlight, 1);
        size_t next = 0; // the first request not sent yet
        // The pace holds across rounds and calls on the same socket.
        Clock::time_point nextSend =
            m_socket.lastSentAt ? *m_socket.lastSentAt + pacing.interval : Clock::now();
        while (next < m_requests.size() || m_waiting > 0) {
            if (StopFlag::requested() || !m_socket.isOpen()) {
                const EchoReply unsent = m_socket.isOpen() ? cancelled() : failed(m_failure);
                endAll([](const InFlight& request) {
                    return cancelled(millisecondsSince(request.sentAt));
                });
                for (; next < m_requests.size(); ++next)
                    settle(m_requests[next].reply, unsent);
                return;
            }
            const bool maySend = next < m_requests.size() && m_waiting < maxInFlight;
            auto now = Clock::now();
            if (maySend && now >= nextSend) {
                InFlight& request = m_requests[next];
                request.request.sequence = quint16(m_firstSequence + next);
                ++next;
                send(request);
                nextSend = request.sentAt + pacing.interval;
                if (m_waiting > 0)
                    readAvailable(false);
                continue;
            }
            // What has come in counts before the deadlines are looked at: an outcome handler
            // that took its time must not turn answers that wait here into time-outs.
            if (m_waiting > 0)
                readAvailable(false);
            now = Clock::now();
            expireDue(now, next);
            auto until = now + kStopCheckInterval;
            if (m_waiting > 0)
                until = qMin(until, m_requests[m_oldest].deadline);
            if (maySend)
                until = qMin(until, nextSend);
            if (until > now && m_socket.isOpen())
                waitForAnswers(duration_cast<microseconds>(until - now));
        }
    }

private:
    // Ends, as timed out, every sent request (those before "sent") whose deadline has come.
    // They were sent in order, so their deadlines come in order too.
    void expireDue(Clock::time_point now, size_t sent)
    {
        while (m_oldest < sent &&
               (!m_requests[m_oldest].waiting || m_requests[m_oldest].deadline <= now)) {
            InFlight& request = m_requests[m_oldest++];
            if (request.waiting)
                end(request, timedOut(request.request, request.sentAt, m_timeoutMs));
        }
    }

    // Waits up to "wait" (to the microsecond, as sends may be paced closer than a millisecond)
    // for the socket, and takes what came.
    void waitForAnswers(std::chrono::microseconds wait)
    {
        using namespace std::chrono;
        pollfd entry{m_socket.fd, POLLIN, 0};
        const auto secs = duration_cast<seconds>(wait);
        const timespec timeout{time_t(secs.count()),
                               long(duration_cast<nanoseconds>(wait - secs).count())};
        const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            failAll(QStringLiteral("Waiting for the echo reply failed: %1").arg(errorText(errno)));
            return;
        }
        if (ready <= 0)
            return;
        if (entry.revents & POLLNVAL) {
            failAll(QStringLiteral("The ICMP socket was closed"));
            return;
        }
        if (entry.revents & (POLLIN | POLLERR))
            readAvailable(entry.revents & POLLERR);
    }

    // Records the outcome at "reply" and hands it on when the round was asked to.
    void settle(qsizetype reply, const EchoReply& outcome)
    {
        m_replies[reply] = outcome;
        if (m_onOutcome && *m_onOutcome)
            (*m_onOutcome)(reply, outcome);
    }

    void send(InFlight& request)
    {
        const QByteArray packet = IcmpPacket::buildRequest(request.request);
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_addr.s_addr = htonl(request.request.target);
        request.sentAt = Clock::now();
        ssize_t sent = -1;
        int error = 0;
        for (int tries = 0; sent < 0 && tries < kSendTries;) {
            sent = ::sendto(m_socket.fd, packet.constData(), size_t(packet.size()), 0,
                            reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
            error = errno;
            if (sent < 0 && error != EINTR)
                ++tries;
        }
        m_socket.lastSentAt = request.sentAt;
        if (sent >= 0) {
            request.deadline = request.sentAt + std::chrono::milliseconds(m_timeoutMs);
            request.waiting = true;
            ++m_waiting;
            return;
        }
        const QString target = IcmpPacket::addressText(request.request.target);
        if (error == ENETUNREACH || error == EHOSTUNREACH) {
            EchoReply reply;
            reply.status = EchoReply::Status::Unreachable;
            reply.detail = QStringLiteral("Cannot reach %1: %2").arg(target, errorText(error));
            settle(request.reply, reply);
            return;
        }
        settle(request.reply, failed(QStringLiteral("Sending the echo request to %1 failed: %2")
                                         .arg(target, errorText(error))));
    }

    // Takes every datagram that is there now, and when "errorReported" (poll() said so) every
    // queued ICMP error of a ping socket.
    void readAvailable(bool errorReported)
    {
        if (errorReported) {
            if (m_socket.unprivileged)
                readErrorQueue();
            else
                clearPendingError();
        }
        for (int reads = 0; reads < kReadsPerWake && m_waiting > 0; ++reads) {
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t size =
                ::recvfrom(m_socket.fd, m_socket.buffer.get(), kReceiveBufferSize, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (size < 0) {
                const int error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK)
                    return;
                if (isFatalReadError(error)) {
                    failAll(
                        QStringLiteral("Reading the echo reply failed: %1").arg(errorText(error)));
                    return;
                }
                // The report of an ICMP error, which comes as a packet (or queued error) too.
                if (m_socket.unprivileged)
                    readErrorQueue();
                continue;
            }
            offer(QByteArrayView(m_socket.buffer.get(), qsizetype(size)),
                  ntohl(from.sin_addr.s_addr));
        }
    }

    // A raw socket's pending error report would keep poll() from waiting; the error itself
    // arrives as a packet.
    void clearPendingError()
    {
        int pending = 0;
        socklen_t pendingSize = sizeof pending;
        ::getsockopt(m_socket.fd, SOL_SOCKET, SO_ERROR, &pending, &pendingSize);
    }

    // Hands a received datagram to the request whose sequence number it carries; that
    // request's matcher decides whether it is the answer.
    void offer(QByteArrayView datagram, quint32 from)
    {
        const auto sequence = m_socket.unprivileged
                                  ? IcmpPacket::answeredSequence(datagram)
                                  : IcmpPacket::answeredSequenceOfRawPacket(datagram);
        InFlight* request = requestOf(sequence);
        if (!request)
            return;
        const Answer answer = m_socket.unprivileged
                                  ? IcmpPacket::matchPingMessage(datagram, from, request->request)
                                  : IcmpPacket::matchRawPacket(datagram, request->request);
        if (answer.verdict != Verdict::NotOurs)
            end(*request, answered(answer, request->request, request->sentAt));
    }

    // Reads the ping socket's error queue to its end, handing each ICMP error about one of our
    // requests to that request.
    void readErrorQueue()
    {
        for (int reads = 0; reads < kReadsPerWake; ++reads) {
            uchar quote[kQuotedSize];
            sockaddr_in destination{};
            alignas(cmsghdr) char control[512];
            iovec part{quote, sizeof quote};
            msghdr message{};
            message.msg_name = &destination;
            message.msg_namelen = sizeof destination;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t size = ::recvmsg(m_socket.fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
            if (size < 0)
                return; // empty
            const QByteArrayView quoted(quote, qMin(qsizetype(size), qsizetype(sizeof quote)));
            if (quoted.size() < IcmpPacket::HeaderSize)
                continue;
            InFlight* request = requestOf(qFromBigEndian<quint16>(quoted.data() + 6));
            if (!request)
                continue;
            for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry;
                 entry = CMSG_NXTHDR(&message, entry)) {
                sock_extended_err error{};
                if (entry->cmsg_level != IPPROTO_IP || entry->cmsg_type != IP_RECVERR ||
                    entry->cmsg_len < CMSG_LEN(sizeof error))
                    continue;
                std::memcpy(&error, CMSG_DATA(entry), sizeof error);
                if (error.ee_origin != SO_EE_ORIGIN_ICMP)
                    continue;
                sockaddr_in offender{};
                if (entry->cmsg_len >= CMSG_LEN(sizeof error + sizeof offender))
                    std::memcpy(&offender, CMSG_DATA(entry) + sizeof error, sizeof offender);
                const Answer answer = IcmpPacket::matchQueuedError(
                    error.ee_type, error.ee_code, ntohl(destination.sin_addr.s_addr), quoted,
                    ntohl(offender.sin_addr.s_addr), request->request);
                if (answer.verdict != Verdict::NotOurs) {
                    end(*request, answered(answer, request->request, request->sentAt));
                    break;
                }
            }
        }
    }

    // The waiting request of this round that carries "sequence", if any.
    InFlight* requestOf(std::optional<quint16> sequence)
    {
        if (!sequence)
            return nullptr;
        const quint16 index = quint16(*sequence - m_firstSequence);
        if (index >= m_requests.size() || !m_requests[index].waiting)
            return nullptr;
        return &m_requests[index];
    }

    void end(InFlight& request, const EchoReply& reply)
    {
        request.waiting = false;
        --m_waiting;
        settle(request.reply, reply);
    }

    void endAll(const std::function<EchoReply(const InFlight&)>& outcome)
    {
        for (InFlight& request : m_requests)
            if (request.waiting)
                end(request, outcome(request));
    }

    // The socket failed: every waiting request fails, and the session opens a new socket for
    // its next request.
    void failAll(const QString& detail)
    {
        m_failure = detail;
        endAll([&](const InFlight& request) {
            return failed(detail, millisecondsSince(request.sentAt));
        });
        m_socket.close();
    }

    Socket& m_socket;
    QList<EchoReply>& m_replies;
    const int m_timeoutMs;
    std::vector<InFlight> m_requests;
    quint16 m_firstSequence = 0;
    size_t m_oldest = 0;
    qsizetype m_waiting = 0;
    const std::function<void(qsizetype, const EchoReply&)>* m_onOutcome = nullptr;
    QString m_failure; // why the socket failed, once it did
};

namespace {

// Why "text" gets no request at all (not an address, too much data, a stop request), as the
// outcome to give it; nothing when it is to be sent to "target".
std::optional<EchoReply> refusal(const QString& text, const QByteArray& payload, in_addr& target)
{
    const auto parsed = parseDottedIPv4(text);
    if (!parsed)
        return failed(QStringLiteral("Not a dotted IPv4 address: \"%1\"").arg(text));
    // Linux would deliver this to the machine itself; it names no host to ping.
    if (parsed->s_addr == htonl(INADDR_ANY))
        return failed(QStringLiteral("0.0.0.0 is not a destination address"));
    if (payload.size() > IcmpPacket::MaxPayloadSize)
        return failed(QStringLiteral("Echo data too large: %1 bytes (at most %2)")
                          .arg(payload.size())
                          .arg(IcmpPacket::MaxPayloadSize));
    // A worker that is asked to stop sends nothing more.
    if (StopFlag::requested())
        return cancelled();
    target = *parsed;
    return std::nullopt;
}

} // namespace

EchoSession::EchoSession() = default;
EchoSession::~EchoSession() = default;

EchoReply EchoSession::echo(const QString& dottedIPv4, int receiveTimeoutMs,
                            const QByteArray& payload)
{
    return echoAll(QStringList{dottedIPv4}, receiveTimeoutMs, payload).constFirst();
}

QList<EchoReply> EchoSession::echoAll(const QStringList& dottedIPv4s, int receiveTimeoutMs,
                                      const QByteArray& payload)
{
    QList<EchoReply> replies(dottedIPv4s.size());
    // Which outcomes are still open (false) once the requests that cannot be sent are told.
    std::vector<bool> decided(size_t(dottedIPv4s.size()), true);
    try {
        std::vector<std::pair<in_addr, qsizetype>> targets;
        for (qsizetype i = 0; i < dottedIPv4s.size(); ++i) {
            in_addr target{};
            if (auto refused = refusal(dottedIPv4s[i], payload, target))
                replies[i] = std::move(*refused);
            else
                targets.emplace_back(target, i);
        }
        if (targets.empty())
            return replies;
        for (const auto& target : targets)
            decided[size_t(target.second)] = false;

        if (!m_socket)
            m_socket = std::make_unique<Socket>();
        if (!m_socket->isOpen()) {
            QString failure;
            bool refused = false;
            if (!m_socket->open(failure, refused)) {
                EchoReply reply = failed(failure);
                reply.notPermitted = refused;
                for (const auto& target : targets)
                    replies[target.second] = reply;
                return replies;
            }
        }
        const int timeoutMs = qMax(receiveTimeoutMs, 0);
        for (size_t first = 0; first < targets.size(); first += size_t(kMaxInFlight)) {
            if (!m_socket->isOpen()) {
                QString failure;
                bool refused = false;
                if (!m_socket->open(failure, refused)) {
                    for (size_t i = first; i < targets.size(); ++i)
                        replies[targets[i].second] = failed(failure);
                    return replies;
                }
            }
            Socket::Round round(*m_socket, replies, timeoutMs);
            const size_t end = std::min(targets.size(), first + size_t(kMaxInFlight));
            for (size_t i = first; i < end; ++i)
                round.add(targets[i].first, payload, targets[i].second);
            // All of a round's requests may wait at once; only the interval paces them.
            round.stream(EchoPacing{int(kMaxInFlight), m_sendInterval});
            for (size_t i = first; i < end; ++i)
                decided[size_t(targets[i].second)] = true;
        }
    } catch (const std::exception& error) {
        const QString detail =
            QStringLiteral("Echo request failed: %1").arg(QString::fromLocal8Bit(error.what()));
        for (qsizetype i = 0; i < replies.size(); ++i)
            if (!decided[size_t(i)])
                replies[i] = failed(detail);
    }
    return replies;
}

void EchoSession::setSendInterval(std::chrono::microseconds interval)
{
    m_sendInterval = std::max(interval, std::chrono::microseconds(0));
}

void EchoSession::echoEach(const QStringList& dottedIPv4s, int receiveTimeoutMs,
                           const EchoPacing& pacing,
                           const std::function<void(qsizetype, const EchoReply&)>& onOutcome,
                           const QByteArray& payload)
{
    std::vector<std::pair<in_addr, qsizetype>> targets;
    for (qsizetype i = 0; i < dottedIPv4s.size(); ++i) {
        in_addr target{};
        if (auto refused = refusal(dottedIPv4s[i], payload, target))
            onOutcome(i, *refused);
        else
            targets.emplace_back(target, i);
    }
    if (!m_socket)
        m_socket = std::make_unique<Socket>();
    QList<EchoReply> replies(dottedIPv4s.size());
    const int timeoutMs = qMax(receiveTimeoutMs, 0);
    // Sequence numbers are given out a round at a time, so a round holds no more than they tell
    // apart.
    for (size_t first = 0; first < targets.size(); first += size_t(kMaxInFlight)) {
        const size_t end = std::min(targets.size(), first + size_t(kMaxInFlight));
        if (!m_socket->isOpen()) {
            QString failure;
            bool refused = false;
            if (!m_socket->open(failure, refused)) {
                EchoReply reply = failed(failure);
                reply.notPermitted = refused;
                for (size_t i = first; i < targets.size(); ++i)
                    onOutcome(targets[i].second, reply);
                return;
            }
        }
        Socket::Round round(*m_socket, replies, timeoutMs);
        round.setOnOutcome(&onOutcome);
        for (size_t i = first; i < end; ++i)
            round.add(targets[i].first, payload, targets[i].second);
        round.stream(pacing);
    }
}

EchoReply sendEcho(const QString& dottedIPv4, int receiveTimeoutMs, const QByteArray& payload)
{
    EchoSession session;
    return session.echo(dottedIPv4, receiveTimeoutMs, payload);
}
