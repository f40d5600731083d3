#include "platform/Icmp.h"

#include "base/StopFlag.h"
#include "platform/IcmpPacket.h"

// netinet/in.h before the kernel headers, so that they leave the libc definitions alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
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

// Numbers the requests of this process; identifiers and sequence numbers are made from it.
std::atomic<quint32> g_requestCounter{0};

// One ICMP socket, closed when the request is done however it ends.
struct EchoSocket
{
    EchoSocket() = default;
    EchoSocket(const EchoSocket&) = delete;
    EchoSocket& operator=(const EchoSocket&) = delete;
    ~EchoSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }

    int fd = -1;
    // A ping socket: the kernel sets the identifier, checks checksums and hands over only
    // the ICMP message of replies to this socket; errors arrive on the error queue.
    bool unprivileged = false;
    quint16 identifier = 0;
};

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

// Reads the ping socket's error queue until it finds an ICMP error about our request.
std::optional<Answer> readErrorQueue(int fd, const Request& request)
{
    for (;;) {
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
        const ssize_t size = ::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (size < 0)
            return std::nullopt; // empty
        const QByteArrayView quoted(quote, qMin(qsizetype(size), qsizetype(sizeof quote)));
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
                ntohl(offender.sin_addr.s_addr), request);
            if (answer.verdict != Verdict::NotOurs)
                return answer;
        }
    }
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

EchoReply answered(const Answer& answer, const Request& request, Clock::time_point sentAt)
{
    EchoReply reply;
    reply.status = answer.verdict == Verdict::EchoReply ? EchoReply::Status::Echo
                                                        : EchoReply::Status::Unreachable;
    reply.roundTripMs = millisecondsSince(sentAt);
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

// Opens a ping socket where the kernel allows it, a raw socket otherwise. "refused" tells
// whether the system's permissions were what stopped both.
bool openEchoSocket(EchoSocket& socket, QString& failure, bool& refused)
{
    socket.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (socket.fd >= 0) {
        socket.unprivileged = true;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        socklen_t localSize = sizeof local;
        const int on = 1;
        // Binding to port 0 makes the kernel choose the identifier, unique among ping sockets.
        if (::bind(socket.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::setsockopt(socket.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
            failure = QStringLiteral("Cannot prepare the ping socket: %1").arg(errorText(errno));
            return false;
        }
        socket.identifier = ntohs(local.sin_port);
        return true;
    }
    const int pingError = errno;
    socket.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (socket.fd >= 0) {
        // Only the types that can answer an echo request; the rest (our own request on
        // loopback, other programs' traffic) is dropped by the kernel. Checked again on receipt.
        icmp_filter filter{};
        filter.data =
            ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED));
        ::setsockopt(socket.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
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

    // What arrived before the filter (nothing of ours: the request is not sent yet) could keep
    // the queue full when our reply comes, so it goes now.
    char discard[1];
    for (;;) {
        if (::recv(fd, discard, sizeof discard, MSG_DONTWAIT) >= 0 || errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || isFatalReadError(errno))
            break;
        // Otherwise an ICMP error report was consumed; read on.
    }
}

// The reply to a request that the worker's stop request ended.
EchoReply cancelled(int elapsedMs = 0)
{
    return failed(QStringLiteral("cancelled"), elapsedMs);
}

EchoReply awaitAnswer(const EchoSocket& socket, const Request& request, Clock::time_point sentAt,
                      int timeoutMs)
{
    using namespace std::chrono;
    const auto deadline = sentAt + milliseconds(timeoutMs);
    std::vector<uchar> buffer(kReceiveBufferSize);
    for (;;) {
        // Looked at on every round, and a round lasts at most kStopCheckInterval.
        if (StopFlag::requested())
            return cancelled(millisecondsSince(sentAt));
        const auto now = Clock::now();
        if (now >= deadline) {
            EchoReply reply;
            reply.status = EchoReply::Status::TimedOut;
            reply.roundTripMs = millisecondsSince(sentAt);
            reply.detail = QStringLiteral("No reply from %1 within %2 ms")
                               .arg(IcmpPacket::addressText(request.target))
                               .arg(timeoutMs);
            return reply;
        }
        pollfd entry{socket.fd, POLLIN, 0};
        const auto wait = qMin(ceil<milliseconds>(deadline - now), kStopCheckInterval);
        const int ready = ::poll(&entry, 1, int(wait.count()));
        if (ready < 0 && errno != EINTR)
            return failed(
                QStringLiteral("Waiting for the echo reply failed: %1").arg(errorText(errno)),
                millisecondsSince(sentAt));
        if (ready <= 0)
            continue;
        if (entry.revents & POLLNVAL)
            return failed(QStringLiteral("The ICMP socket was closed"), millisecondsSince(sentAt));
        if (entry.revents & POLLERR) {
            if (socket.unprivileged)
                if (const auto answer = readErrorQueue(socket.fd, request))
                    return answered(*answer, request, sentAt);
            // Clears a pending error report, which would otherwise keep poll() from waiting.
            int pending = 0;
            socklen_t pendingSize = sizeof pending;
            ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &pending, &pendingSize);
        }
        if (!(entry.revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t size = ::recvfrom(socket.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (size < 0) {
            if (isFatalReadError(errno))
                return failed(
                    QStringLiteral("Reading the echo reply failed: %1").arg(errorText(errno)),
                    millisecondsSince(sentAt));
            continue;
        }
        const QByteArrayView datagram(buffer.data(), qsizetype(size));
        const Answer answer =
            socket.unprivileged
                ? IcmpPacket::matchPingMessage(datagram, ntohl(from.sin_addr.s_addr), request)
                : IcmpPacket::matchRawPacket(datagram, request);
        if (answer.verdict != Verdict::NotOurs)
            return answered(answer, request, sentAt);
    }
}

EchoReply sendEchoRequest(const QString& dottedIPv4, int receiveTimeoutMs,
                          const QByteArray& payload)
{
    const auto target = parseDottedIPv4(dottedIPv4);
    if (!target)
        return failed(QStringLiteral("Not a dotted IPv4 address: \"%1\"").arg(dottedIPv4));
    // Linux would deliver this to the machine itself; it names no host to ping.
    if (target->s_addr == htonl(INADDR_ANY))
        return failed(QStringLiteral("0.0.0.0 is not a destination address"));
    if (payload.size() > IcmpPacket::MaxPayloadSize)
        return failed(QStringLiteral("Echo data too large: %1 bytes (at most %2)")
                          .arg(payload.size())
                          .arg(IcmpPacket::MaxPayloadSize));
    // A worker that is asked to stop sends nothing more.
    if (StopFlag::requested())
        return cancelled();

    EchoSocket socket;
    QString failure;
    bool refused = false;
    if (!openEchoSocket(socket, failure, refused)) {
        EchoReply reply = failed(failure);
        reply.notPermitted = refused;
        return reply;
    }

    const quint32 number = g_requestCounter.fetch_add(1, std::memory_order_relaxed);
    Request request;
    request.target = ntohl(target->s_addr);
    request.identifier =
        socket.unprivileged ? socket.identifier : quint16(quint32(::getpid()) + number);
    request.sequence = quint16(number);
    request.payload = payload;
    if (!socket.unprivileged)
        acceptOnlyOurReplies(socket.fd, request.identifier);
    const QByteArray packet = IcmpPacket::buildRequest(request);

    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr = *target;
    const auto sentAt = Clock::now();
    ssize_t sent = 0;
    do {
        sent = ::sendto(socket.fd, packet.constData(), size_t(packet.size()), 0,
                        reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        const int error = errno;
        if (error == ENETUNREACH || error == EHOSTUNREACH) {
            EchoReply reply;
            reply.status = EchoReply::Status::Unreachable;
            reply.detail = QStringLiteral("Cannot reach %1: %2").arg(dottedIPv4, errorText(error));
            return reply;
        }
        return failed(QStringLiteral("Sending the echo request to %1 failed: %2")
                          .arg(dottedIPv4, errorText(error)));
    }
    return awaitAnswer(socket, request, sentAt, qMax(receiveTimeoutMs, 0));
}

} // namespace

EchoReply sendEcho(const QString& dottedIPv4, int receiveTimeoutMs, const QByteArray& payload)
{
    try {
        return sendEchoRequest(dottedIPv4, receiveTimeoutMs, payload);
    } catch (const std::exception& error) {
        return failed(
            QStringLiteral("Echo request failed: %1").arg(QString::fromLocal8Bit(error.what())));
    }
}
