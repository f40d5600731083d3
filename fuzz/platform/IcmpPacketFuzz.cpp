// Feeds arbitrary bytes to the echo reply matcher as both socket kinds receive them (a raw
// socket's whole IPv4 datagram, a ping socket's ICMP message and its error queue's quote),
// and checks that whatever it accepts really answers the request.
//
// Input: byte 0 the data length n of the request, bytes 1-4 its target, 5-6 its identifier,
// 7-8 its sequence number (big-endian), then n bytes of request data; the rest is the received
// datagram. Missing bytes count as zero.
#include "platform/IcmpPacket.h"

#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace IcmpPacket;

namespace {

constexpr size_t kRequestFields = 9;

// The data that an answer accepted as an echo reply must carry, after the ICMP header.
void checkEchoReply(QByteArrayView message, const Request& request)
{
    if (message.size() != HeaderSize + request.payload.size() ||
        quint8(message[0]) != EchoReplyType ||
        qFromBigEndian<quint16>(message.data() + 4) != request.identifier ||
        qFromBigEndian<quint16>(message.data() + 6) != request.sequence ||
        message.sliced(HeaderSize) != QByteArrayView(request.payload) || checksum(message) != 0)
        std::abort();
}

void checkError(const Answer& answer)
{
    if ((answer.verdict == Verdict::Unreachable && answer.type != DestinationUnreachableType) ||
        (answer.verdict == Verdict::TimeExceeded && answer.type != TimeExceededType))
        std::abort();
    if ((answer.verdict == Verdict::Unreachable || answer.verdict == Verdict::TimeExceeded) &&
        errorText(answer.type, answer.code).isEmpty())
        std::abort();
}

// The matcher must accept the answers that the request itself calls for.
void checkRoundTrip(const Request& request)
{
    const QByteArray sent = buildRequest(request);
    if (checksum(sent) != 0 || sent.size() != HeaderSize + request.payload.size())
        std::abort();
    QByteArray reply = sent;
    reply[0] = char(EchoReplyType);
    reply[2] = reply[3] = 0;
    qToBigEndian(checksum(reply), reply.data() + 2);
    if (matchPingMessage(reply, request.target, request).verdict != Verdict::EchoReply)
        std::abort();
    if (matchQueuedError(TimeExceededType, 0, request.target, sent, 1, request).verdict !=
        Verdict::TimeExceeded)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t fields[kRequestFields] = {};
    for (size_t i = 0; i < kRequestFields && i < size; ++i)
        fields[i] = data[i];
    Request request;
    request.target = qFromBigEndian<quint32>(fields + 1);
    request.identifier = qFromBigEndian<quint16>(fields + 5);
    request.sequence = qFromBigEndian<quint16>(fields + 7);
    const size_t payloadStart = qMin(size, kRequestFields);
    const size_t payloadSize = qMin(size_t(fields[0]), size - payloadStart);
    request.payload =
        QByteArray(reinterpret_cast<const char*>(data + payloadStart), qsizetype(payloadSize));

    // The received bytes in a buffer of exactly their size, so that any read past the end is
    // caught by AddressSanitizer.
    const size_t datagramStart = payloadStart + payloadSize;
    const std::vector<char> received(data + datagramStart, data + size);
    const QByteArrayView datagram(received.data(), qsizetype(received.size()));

    const Answer raw = matchRawPacket(datagram, request);
    checkError(raw);
    if (raw.verdict == Verdict::EchoReply) {
        const qsizetype headerSize = qsizetype(quint8(datagram[0]) & 0x0f) * 4;
        if (raw.from != request.target)
            std::abort();
        checkEchoReply(datagram.sliced(headerSize), request);
    }

    for (const quint32 from : {request.target, request.target ^ 1}) {
        const Answer ping = matchPingMessage(datagram, from, request);
        checkError(ping);
        if (ping.verdict != Verdict::NotOurs && ping.from != from)
            std::abort();
        if (ping.verdict == Verdict::EchoReply) {
            if (from != request.target)
                std::abort();
            checkEchoReply(datagram, request);
        }
    }

    // The error queue: type and code from the first two bytes, the quote after them.
    if (datagram.size() >= 2) {
        const Answer queued = matchQueuedError(quint8(datagram[0]), quint8(datagram[1]),
                                               request.target, datagram.sliced(2), 7, request);
        checkError(queued);
        if (queued.verdict == Verdict::EchoReply ||
            (queued.verdict != Verdict::NotOurs && queued.from != 7))
            std::abort();
    }

    checkRoundTrip(request);
    return 0;
}
