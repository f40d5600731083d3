/*
 * Builds ICMP echo requests and decides whether received bytes answer one, as pure functions over
 * byte views. A raw socket's datagram goes to matchRawPacket, which strips the IPv4 header and
 * passes the ICMP message and its source to matchPingMessage. That function checks the checksum,
 * then matches an echo reply field by field, or checks that an unreachable or time exceeded report
 * quotes the request. matchQueuedError applies the same quote test to errors already split into
 * fields, and answeredSequence only extracts a sequence number as a lookup hint.
 */
#include "platform/IcmpPacket.h"

#include <QtEndian>

namespace IcmpPacket {

namespace {

// IPv4 protocol number of ICMP, compared with byte 9 of the IPv4 header.
constexpr quint8 IcmpProtocol = 1;

// Codes of destination unreachable and time exceeded that get a name of their own.
enum UnreachableCode : quint8
{
    NetUnreachable = 0,
    HostUnreachable = 1,
    ProtocolUnreachable = 2,
    PortUnreachable = 3,
    FragmentationNeeded = 4,
    NetProhibited = 9,
    HostProhibited = 10,
    Filtered = 13,
};
// Any other time exceeded code is named "Time to live exceeded".
constexpr quint8 FragmentReassemblyTimeExceeded = 1;

// Callers check the size first; these readers assume the bytes they read are there, and the word
// readers turn network order into host order.
quint8 byteAt(QByteArrayView data, qsizetype index)
{
    return quint8(data[index]);
}

quint16 word16At(QByteArrayView data, qsizetype index)
{
    return qFromBigEndian<quint16>(data.data() + index);
}

quint32 word32At(QByteArrayView data, qsizetype index)
{
    return qFromBigEndian<quint32>(data.data() + index);
}

// The start of an IPv4 datagram that carries ICMP.
struct IpHeader
{
    qsizetype size = 0;
    quint32 source = 0;
    quint32 destination = 0;
};

// Reads the IPv4 header at the start of "data": version 4, a length of at least the fixed
// part that "data" holds whole, and ICMP as the protocol.
std::optional<IpHeader> readIpv4Header(QByteArrayView data)
{
    // The high nibble of byte 0 is the version and the low nibble the header length in 32-bit
    // words: 0x45 gives 20 bytes, 0x4f gives 60. Lengths below 20, or longer than the bytes held,
    // are rejected.
    if (data.size() < MinIpHeaderSize || (byteAt(data, 0) >> 4) != 4)
        return std::nullopt;
    const qsizetype size = qsizetype(byteAt(data, 0) & 0x0f) * 4;
    if (size < MinIpHeaderSize || size > data.size() || byteAt(data, 9) != IcmpProtocol)
        return std::nullopt;
    return IpHeader{size, word32At(data, 12), word32At(data, 16)};
}

// Whether "header" starts with the ICMP header of our echo request.
bool isOurRequestHeader(QByteArrayView header, const Request& request)
{
    // Only type, identifier (offset 4) and sequence (offset 6) are compared; code and checksum are
    // not looked at.
    return header.size() >= HeaderSize && byteAt(header, 0) == EchoRequestType &&
           word16At(header, 4) == request.identifier && word16At(header, 6) == request.sequence;
}

// Whether an ICMP error's quote (the IPv4 header and at least the first eight bytes of what
// it carried) is our echo request to our target.
bool quotesOurRequest(QByteArrayView quote, const Request& request)
{
    // The quoted IPv4 header must name our target as destination, and at least eight bytes of our
    // echo request header must follow it.
    const auto header = readIpv4Header(quote);
    return header && header->destination == request.target &&
           isOurRequestHeader(quote.sliced(header->size), request);
}

// Called only after isReportedError, so every type but destination unreachable here is time
// exceeded.
Verdict errorVerdict(quint8 type)
{
    return type == DestinationUnreachableType ? Verdict::Unreachable : Verdict::TimeExceeded;
}

bool isReportedError(quint8 type)
{
    return type == DestinationUnreachableType || type == TimeExceededType;
}

} // namespace

// Adds big-endian 16-bit words into 32 bits, padding an odd last byte with a zero low byte, folds
// carries back in and complements. For bytes 08 00 00 00 the sum is 0x0800 and the result 0xf7ff.
quint16 checksum(QByteArrayView data)
{
    quint32 sum = 0;
    const qsizetype size = data.size();
    for (qsizetype i = 0; i + 1 < size; i += 2)
        sum += quint32(byteAt(data, i)) << 8 | byteAt(data, i + 1);
    if (size % 2)
        sum += quint32(byteAt(data, size - 1)) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

// The zeroed header leaves code 0 and a zero checksum field while the checksum is computed; it is
// written last at offset 2 because it covers header and payload.
QByteArray buildRequest(const Request& request)
{
    QByteArray packet(HeaderSize, '\0');
    packet[0] = char(EchoRequestType);
    qToBigEndian(request.identifier, packet.data() + 4);
    qToBigEndian(request.sequence, packet.data() + 6);
    packet += request.payload;
    qToBigEndian(checksum(packet), packet.data() + 2);
    return packet;
}

// An echo reply must come from the target and carry the request's data byte for byte; an error
// report's quote starts after its eight-byte header.
Answer matchPingMessage(QByteArrayView message, quint32 from, const Request& request)
{
    // A ping socket's kernel has checked the checksum already; checking again costs little
    // and keeps the matcher's word independent of the socket kind.
    if (message.size() < HeaderSize || checksum(message) != 0)
        return {};
    const quint8 type = byteAt(message, 0);
    const quint8 code = byteAt(message, 1);
    if (type == EchoReplyType) {
        const QByteArrayView data = message.sliced(HeaderSize);
        if (from != request.target || word16At(message, 4) != request.identifier ||
            word16At(message, 6) != request.sequence || data != QByteArrayView(request.payload))
            return {};
        return {Verdict::EchoReply, type, code, from};
    }
    if (isReportedError(type) && quotesOurRequest(message.sliced(HeaderSize), request))
        return {errorVerdict(type), type, code, from};
    return {};
}

// The sender is the IPv4 source field; the header size read includes any options.
Answer matchRawPacket(QByteArrayView packet, const Request& request)
{
    const auto header = readIpv4Header(packet);
    if (!header)
        return {};
    return matchPingMessage(packet.sliced(header->size), header->source, request);
}

// No checksum is checked here; the destination comes as a separate field, and the quote only needs
// the ICMP header.
Answer matchQueuedError(quint8 type, quint8 code, quint32 destination, QByteArrayView quotedIcmp,
                        quint32 offender, const Request& request)
{
    if (!isReportedError(type) || destination != request.target ||
        !isOurRequestHeader(quotedIcmp, request))
        return {};
    return {errorVerdict(type), type, code, offender};
}

// Neither checksum nor identifier is checked; an error's quote must hold a whole IPv4 header and
// eight ICMP bytes, and its sequence lies at offset 6 after that header.
std::optional<quint16> answeredSequence(QByteArrayView message)
{
    if (message.size() < HeaderSize)
        return std::nullopt;
    const quint8 type = byteAt(message, 0);
    if (type == EchoReplyType)
        return word16At(message, 6);
    if (!isReportedError(type))
        return std::nullopt;
    const QByteArrayView quote = message.sliced(HeaderSize);
    const auto header = readIpv4Header(quote);
    if (!header || quote.size() - header->size < HeaderSize)
        return std::nullopt;
    return word16At(quote, header->size + 6);
}

std::optional<quint16> answeredSequenceOfRawPacket(QByteArrayView packet)
{
    const auto header = readIpv4Header(packet);
    if (!header)
        return std::nullopt;
    return answeredSequence(packet.sliced(header->size));
}

// Every type but time exceeded is named as destination unreachable; an unnamed code such as 7
// gives "Destination unreachable (code 7)".
QString errorText(quint8 type, quint8 code)
{
    if (type == TimeExceededType)
        return code == FragmentReassemblyTimeExceeded
                   ? QStringLiteral("Fragment reassembly time exceeded")
                   : QStringLiteral("Time to live exceeded");
    switch (code) {
    case NetUnreachable:
        return QStringLiteral("Destination net unreachable");
    case HostUnreachable:
        return QStringLiteral("Destination host unreachable");
    case ProtocolUnreachable:
        return QStringLiteral("Destination protocol unreachable");
    case PortUnreachable:
        return QStringLiteral("Destination port unreachable");
    case FragmentationNeeded:
        return QStringLiteral("Fragmentation needed");
    case NetProhibited:
    case HostProhibited:
    case Filtered:
        return QStringLiteral("Communication administratively prohibited");
    default:
        return QStringLiteral("Destination unreachable (code %1)").arg(code);
    }
}

QString addressText(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

} // namespace IcmpPacket
