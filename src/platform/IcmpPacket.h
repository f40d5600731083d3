#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

/// The bytes of ICMP echo: building a request and deciding whether a received datagram answers
/// it. Pure functions over bytes, with no sockets and no system types, so that every check can
/// be tested and fuzzed anywhere. IPv4 addresses are plain integers in host byte order
/// (127.0.0.1 is 0x7f000001).
namespace IcmpPacket {

/// Size of the ICMP header of every message (type, code, checksum and four more bytes).
inline constexpr qsizetype HeaderSize = 8;
/// Size of an IPv4 header without options.
inline constexpr qsizetype MinIpHeaderSize = 20;
/// The most data one echo request can carry in a single IPv4 datagram.
inline constexpr qsizetype MaxPayloadSize = 65535 - MinIpHeaderSize - HeaderSize;

/// ICMP message types that the matcher tells apart.
inline constexpr quint8 EchoReplyType = 0;
inline constexpr quint8 DestinationUnreachableType = 3;
inline constexpr quint8 EchoRequestType = 8;
inline constexpr quint8 TimeExceededType = 11;

/// The echo request being answered: whatever claims to answer it must match all of these.
struct Request
{
    quint32 target = 0;
    quint16 identifier = 0;
    quint16 sequence = 0;
    QByteArray payload;
};

/// What a received datagram is to a request.
enum class Verdict
{
    NotOurs,     ///< malformed, or something else than an answer to this request
    EchoReply,   ///< the echo reply of the target, identifier, sequence and data
    Unreachable, ///< destination unreachable, quoting this request to this target
    TimeExceeded ///< time exceeded, quoting this request to this target
};

/// The matcher's decision; type, code and sender are set for every verdict but NotOurs.
struct Answer
{
    Verdict verdict = Verdict::NotOurs;
    quint8 type = 0;
    quint8 code = 0;
    /// Who sent the answer: the target for an echo reply, the reporting router for an error.
    quint32 from = 0;
};

/// The Internet checksum (RFC 1071); over a message that carries a valid checksum it is 0.
quint16 checksum(QByteArrayView data);

/// The ICMP message of "request": type echo request, code 0, checksum, identifier, sequence
/// and payload, multi-byte fields in network byte order.
QByteArray buildRequest(const Request& request);

/// Examines a whole IPv4 datagram as a raw ICMP socket receives it (IPv4 header, options
/// included, then the ICMP message). The sender is taken from the IPv4 header.
Answer matchRawPacket(QByteArrayView packet, const Request& request);

/// Examines an ICMP message without IPv4 header, as a ping socket receives it from "from".
Answer matchPingMessage(QByteArrayView message, quint32 from, const Request& request);

/// Examines an ICMP error that a ping socket's error queue reports: its type and code, the
/// destination of the datagram it concerns, the quoted start of that datagram's ICMP message,
/// and the address of the router (or host) that reported it.
Answer matchQueuedError(quint8 type, quint8 code, quint32 destination, QByteArrayView quotedIcmp,
                        quint32 offender, const Request& request);

/// The sequence number of the echo request that an ICMP message may answer: that of an echo
/// reply, or that of the echo request an ICMP error quotes; nothing for any other or a
/// malformed message. Only a hint for finding the request among many that are in flight: the
/// matchers above decide.
std::optional<quint16> answeredSequence(QByteArrayView message);

/// The same for a whole IPv4 datagram as a raw ICMP socket receives it.
std::optional<quint16> answeredSequenceOfRawPacket(QByteArrayView packet);

/// A readable name of an ICMP destination unreachable or time exceeded report.
QString errorText(quint8 type, quint8 code);

/// Dotted decimal text of an address.
QString addressText(quint32 address);

} // namespace IcmpPacket
