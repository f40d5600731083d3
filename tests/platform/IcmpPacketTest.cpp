// The echo request bytes and the reply matcher, on forged datagrams: no sockets, no root.
#include "platform/IcmpPacket.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace IcmpPacket;

// Names each Verdict in assertion messages; a value outside the enumerators falls through the
// switch and prints as its number.
void PrintTo(Verdict verdict, std::ostream* out)
{
    switch (verdict) {
    case Verdict::NotOurs:
        *out << "NotOurs";
        return;
    case Verdict::EchoReply:
        *out << "EchoReply";
        return;
    case Verdict::Unreachable:
        *out << "Unreachable";
        return;
    case Verdict::TimeExceeded:
        *out << "TimeExceeded";
        return;
    }
    *out << "Verdict(" << int(verdict) << ')';
}

namespace {

// Addresses are host-order numbers; word32 writes them into headers most significant byte first.
constexpr quint32 kSender = 0xc6120201;    // 198.18.2.1, the machine that sent the request
constexpr quint32 kTarget = 0xc6120202;    // 198.18.2.2
constexpr quint32 kNeighbour = 0xc6120203; // 198.18.2.3
constexpr quint32 kRouter = 0xc6120102;    // 198.18.1.2

// Protocol numbers for the IPv4 header, and ICMP types that the matcher must refuse even when they
// quote our request.
constexpr quint8 kIcmp = 1;
constexpr quint8 kUdp = 17;
constexpr quint8 kSourceQuench = 4;
constexpr quint8 kRedirect = 5;
constexpr quint8 kParameterProblem = 12;
constexpr quint8 kTimestampReply = 14;

// Written independently of the unit, so that a shared mistake cannot hide: every byte weighs
// by its position in a big-endian 16-bit word.
quint16 referenceSum(const QByteArray& bytes)
{
    // Bytes at even offsets are the high half of a word, so an odd last byte counts as padded with
    // zero. E.g. ff ff ff sums to 0xff00 + 0x00ff + 0xff00 = 0x1feff, which folds to 0xfeff + 1 =
    // 0xff00 and complements to 0x00ff.
    quint32 sum = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        sum += quint32(quint8(bytes[i])) << (i % 2 == 0 ? 8 : 0);
    while (sum > 0xffff)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

QByteArray withChecksum(QByteArray icmp)
{
    // The checksum field is zeroed before summing so a stale value cannot count; afterwards
    // referenceSum over the whole message gives 0.
    icmp[2] = 0;
    icmp[3] = 0;
    qToBigEndian(referenceSum(icmp), icmp.data() + 2);
    return icmp;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    // Each int keeps only its low byte.
    for (int value : values)
        out.append(char(value));
    return out;
}

QByteArray word16(quint16 value)
{
    // Most significant byte first, as in network order.
    return bytes({value >> 8, value & 0xff});
}

QByteArray word32(quint32 value)
{
    return word16(quint16(value >> 16)) + word16(quint16(value));
}

// An IPv4 datagram from "source" to "destination" carrying "body", with "optionWords" 32-bit
// words of options (no-operation bytes) after the fixed header.
QByteArray ipv4(quint32 source, quint32 destination, const QByteArray& body, int optionWords = 0,
                quint8 protocol = kIcmp)
{
    // In the first byte, version 4 sits in the high nibble and the header length in 32-bit words
    // in the low one. The total length counts header, options and body. The header checksum is
    // left zero, and the cases that expect a match show that the matcher does not check it.
    QByteArray header = bytes({0x40 | (5 + optionWords), 0}) +
                        word16(quint16(20 + 4 * optionWords + body.size())) +
                        bytes({0x12, 0x34, 0x40, 0, 64, protocol, 0, 0}) + word32(source) +
                        word32(destination) + QByteArray(4 * optionWords, char(1));
    return header + body;
}

Request ourRequest()
{
    // The request every case is judged against: a genuine reply must come from kTarget with this
    // identifier, sequence and 32-byte payload.
    Request request;
    request.target = kTarget;
    request.identifier = 0x4a21;
    request.sequence = 0x0102;
    request.payload = QByteArrayLiteral("abcdefghijklmnopqrstuvwabcdefghi");
    return request;
}

// An ICMP echo message built by hand: type, code 0, identifier, sequence, data, checksum.
QByteArray echoMessage(quint8 type, quint16 identifier, quint16 sequence, const QByteArray& data)
{
    // The checksum covers the whole message, data included.
    return withChecksum(bytes({type, 0, 0, 0}) + word16(identifier) + word16(sequence) + data);
}

QByteArray replyTo(const Request& request)
{
    return echoMessage(EchoReplyType, request.identifier, request.sequence, request.payload);
}

// The request as it went out: IPv4 header from us to "destination", then the echo request.
QByteArray sentDatagram(const Request& request, quint32 destination, int optionWords = 0,
                        quint8 protocol = kIcmp)
{
    // The source is kSender, so quotes of this datagram name us as the sender.
    return ipv4(kSender, destination,
                echoMessage(EchoRequestType, request.identifier, request.sequence, request.payload),
                optionWords, protocol);
}

// An ICMP error of "type" and "code" quoting "quote" (by the rule, the IPv4 header of the
// offending datagram and at least eight bytes of what it carried).
QByteArray errorMessage(quint8 type, quint8 code, const QByteArray& quote)
{
    // Type, code, checksum and four zero bytes, then the quote.
    return withChecksum(bytes({type, code, 0, 0, 0, 0, 0, 0}) + quote);
}

// The usual quote: our request's IPv4 header and the first eight bytes of its ICMP message.
QByteArray quoteOf(const Request& request, quint32 destination = kTarget, int optionWords = 0,
                   quint8 protocol = kIcmp)
{
    // Without options the quote is 20 + 8 = 28 bytes; with three option words it is 32 + 8 = 40.
    return sentDatagram(request, destination, optionWords, protocol).left(20 + 4 * optionWords + 8);
}

Request withIdentifier(Request request, quint16 identifier)
{
    request.identifier = identifier;
    return request;
}

Request withSequence(Request request, quint16 sequence)
{
    request.sequence = sequence;
    return request;
}

QByteArray flipped(QByteArray data, qsizetype index, char mask = char(0x01))
{
    // XOR with mask, by default the lowest bit of the byte.
    data[index] = char(data[index] ^ mask);
    return data;
}

TEST(IcmpPacketChecksum, KnownValues)
{
    struct Case
    {
        const char* name;
        QByteArray data;
        quint16 expected;
    };
    // The expected values follow by hand. Empty sums to 0, whose complement is 0xffff. One byte
    // 0xab counts as 0xab00, giving 0x54ff. 64 bytes of 0xff are 32 words of 0xffff, whose folded
    // sum is 0xffff and checksum 0.
    const Case cases[] = {
        {"empty", QByteArray(), 0xffff},
        {"one byte, padded with zero", bytes({0xab}), 0x54ff},
        {"RFC 1071 example", bytes({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}), 0x220d},
        {"odd length with carries", bytes({0xff, 0xff, 0xff}), 0x00ff},
        {"all ones", QByteArray(64, char(0xff)), 0x0000},
    };
    for (const Case& sample : cases) {
        SCOPED_TRACE(sample.name);
        EXPECT_EQ(checksum(sample.data), sample.expected);
        // Each value is also checked against the independent reference so the two sums cannot
        // drift apart.
        EXPECT_EQ(checksum(sample.data), referenceSum(sample.data));
    }
}

TEST(IcmpPacketBuild, RequestBytesAndChecksums)
{
    struct Case
    {
        const char* name;
        quint16 identifier;
        quint16 sequence;
        QByteArray payload;
        quint16 checksum; // worked out by hand from the bytes
    };
    // The sums take the type and code word as 0x0800, as the all-zero case shows. "no data" adds
    // 0x0800 + 0x1234 + 0x0001 = 0x1a35, complement 0xe5ca. "all ones fields" adds 0x0800 + 0xffff
    // + 0xffff = 0x207fe, which folds back to 0x0800, the same as all zeros. An identifier of
    // 0xf7ff brings the sum to exactly 0xffff, whose complement is 0.
    const Case cases[] = {
        {"no data", 0x1234, 0x0001, QByteArray(), 0xe5ca},
        {"all zero fields", 0, 0, QByteArray(), 0xf7ff},
        {"all ones fields", 0xffff, 0xffff, QByteArray(), 0xf7ff},
        {"sum of 0xffff gives checksum 0", 0xf7ff, 0, QByteArray(), 0x0000},
        {"odd data length", 0xbeef, 7, QByteArrayLiteral("hello"), 0xf536},
        {"classic 32-byte data", 1, 1, QByteArrayLiteral("abcdefghijklmnopqrstuvwabcdefghi"),
         0x4d5a},
        {"odd data with carries", 0x0102, 0x0304, QByteArray(3, char(0xff)), 0xf4f8},
        {"largest data", 0, 0, QByteArray(MaxPayloadSize, char(0xff)), 0xf8fe},
    };
    for (const Case& sample : cases) {
        SCOPED_TRACE(sample.name);
        Request request;
        request.target = kTarget;
        request.identifier = sample.identifier;
        request.sequence = sample.sequence;
        request.payload = sample.payload;
        const QByteArray packet = buildRequest(request);
        // The built packet is the ICMP message alone, header then payload, with no IPv4 header.
        ASSERT_EQ(packet.size(), HeaderSize + sample.payload.size());
        EXPECT_EQ(quint8(packet[0]), EchoRequestType);
        EXPECT_EQ(quint8(packet[1]), 0);
        EXPECT_EQ(qFromBigEndian<quint16>(packet.constData() + 2), sample.checksum);
        // Identifier and sequence follow the checksum at offsets 4 to 7, big-endian.
        EXPECT_EQ(packet.mid(4, 4), word16(sample.identifier) + word16(sample.sequence));
        EXPECT_EQ(packet.mid(HeaderSize), sample.payload);
        // A correct checksum makes the packet sum to 0xffff, whose complement is 0.
        EXPECT_EQ(referenceSum(packet), 0) << "the checksum must verify";
    }
    // 65507 is 65535, the largest IPv4 total length, less a 20-byte IPv4 header and an 8-byte ICMP
    // header.
    EXPECT_EQ(MaxPayloadSize, 65507);
}

// A reply made from the built request (type changed, checksum redone) matches on both paths,
// for data of every kind of length.
TEST(IcmpPacketBuild, ReplyToTheBuiltRequestMatches)
{
    // Sizes cover empty, odd and even lengths and the largest payload.
    for (const qsizetype size : {0, 1, 2, 7, 33, 1400, int(MaxPayloadSize)}) {
        SCOPED_TRACE(size);
        Request request = ourRequest();
        request.payload = QByteArray(size, '\0');
        // The fill depends on the position, so data compared at the wrong offset would not match
        // by chance.
        for (qsizetype i = 0; i < size; ++i)
            request.payload[i] = char(i * 7 + 3);
        QByteArray reply = buildRequest(request);
        reply[0] = char(EchoReplyType);
        // Changing the type changes the sum, so the checksum must be redone or the reply would be
        // refused.
        reply = withChecksum(reply);
        EXPECT_EQ(matchPingMessage(reply, kTarget, request).verdict, Verdict::EchoReply);
        // The raw path gets the same reply inside an IPv4 datagram from the target back to the
        // sender.
        EXPECT_EQ(matchRawPacket(ipv4(kTarget, kSender, reply), request).verdict,
                  Verdict::EchoReply);
    }
}

struct ReplyCase
{
    const char* name;
    quint32 from;       // source of the datagram
    QByteArray message; // the ICMP message after the IPv4 header
    Verdict expected;
};

std::vector<ReplyCase> replyCases()
{
    const Request ours = ourRequest();
    const QByteArray reply = replyTo(ours);
    const QByteArray shortData = ours.payload.chopped(1);
    const QByteArray longData = ours.payload + 'x';
    const auto unreachable = [](const QByteArray& quote) {
        return errorMessage(DestinationUnreachableType, 1, quote);
    };
    // Errors count only when their quote is our request to kTarget with our identifier and
    // sequence. Flipping 0x20 in the quote's first byte turns 0x45 into 0x65, version 6. Flipping
    // 0x01 gives 0x44, a 16-byte header below the minimum. Three option words make a 32-byte
    // header, so a quote cut at 30 ends inside the options. Echo replies must match the data byte
    // for byte, so one byte short, one long, or none is refused.
    return {
        {"echo reply", kTarget, reply, Verdict::EchoReply},
        {"wrong identifier", kTarget, replyTo(withIdentifier(ours, 0x4a20)), Verdict::NotOurs},
        {"wrong sequence", kTarget, replyTo(withSequence(ours, 0x0103)), Verdict::NotOurs},
        {"wrong source", kNeighbour, reply, Verdict::NotOurs},
        {"altered data", kTarget,
         echoMessage(EchoReplyType, ours.identifier, ours.sequence, flipped(ours.payload, 31)),
         Verdict::NotOurs},
        {"data one byte short", kTarget,
         echoMessage(EchoReplyType, ours.identifier, ours.sequence, shortData), Verdict::NotOurs},
        {"data one byte long", kTarget,
         echoMessage(EchoReplyType, ours.identifier, ours.sequence, longData), Verdict::NotOurs},
        {"no data", kTarget, echoMessage(EchoReplyType, ours.identifier, ours.sequence, {}),
         Verdict::NotOurs},
        {"bad checksum", kTarget, flipped(reply, 3), Verdict::NotOurs},
        {"our request looped back", kTarget,
         echoMessage(EchoRequestType, ours.identifier, ours.sequence, ours.payload),
         Verdict::NotOurs},
        {"header only", kTarget, reply.left(4), Verdict::NotOurs},
        {"unreachable quoting our request", kRouter, unreachable(quoteOf(ours)),
         Verdict::Unreachable},
        {"unreachable quoting all of our request", kRouter,
         unreachable(sentDatagram(ours, kTarget)), Verdict::Unreachable},
        {"unreachable quoting our request with IP options", kRouter,
         unreachable(quoteOf(ours, kTarget, 3)), Verdict::Unreachable},
        {"unreachable reported by the target itself", kTarget,
         errorMessage(DestinationUnreachableType, 3, quoteOf(ours)), Verdict::Unreachable},
        {"time exceeded quoting our request", kRouter,
         errorMessage(TimeExceededType, 0, quoteOf(ours)), Verdict::TimeExceeded},
        {"fragment time exceeded quoting our request", kRouter,
         errorMessage(TimeExceededType, 1, quoteOf(ours)), Verdict::TimeExceeded},
        {"unreachable quoting another identifier", kRouter,
         unreachable(quoteOf(withIdentifier(ours, 0x1111))), Verdict::NotOurs},
        {"unreachable quoting another sequence", kRouter,
         unreachable(quoteOf(withSequence(ours, 0x0101))), Verdict::NotOurs},
        {"time exceeded quoting another identifier", kRouter,
         errorMessage(TimeExceededType, 0, quoteOf(withIdentifier(ours, 0))), Verdict::NotOurs},
        {"unreachable quoting a request to another host", kRouter,
         unreachable(quoteOf(ours, kNeighbour)), Verdict::NotOurs},
        {"unreachable quoting an echo reply", kRouter,
         unreachable(ipv4(kSender, kTarget, reply).left(28)), Verdict::NotOurs},
        {"unreachable quoting a UDP datagram", kRouter,
         unreachable(quoteOf(ours, kTarget, 0, kUdp)), Verdict::NotOurs},
        {"unreachable quoting an IPv6 header", kRouter,
         unreachable(flipped(quoteOf(ours), 0, char(0x20))), Verdict::NotOurs},
        {"unreachable quoting a header length below 20", kRouter,
         unreachable(flipped(quoteOf(ours), 0, char(0x01))), Verdict::NotOurs},
        {"unreachable whose quote ends inside the ICMP header", kRouter,
         unreachable(quoteOf(ours).chopped(1)), Verdict::NotOurs},
        {"unreachable whose quote ends inside the IP header", kRouter,
         unreachable(quoteOf(ours).left(19)), Verdict::NotOurs},
        {"unreachable whose quoted options run past the quote", kRouter,
         unreachable(quoteOf(ours, kTarget, 3).left(30)), Verdict::NotOurs},
        {"unreachable without a quote", kRouter, unreachable({}), Verdict::NotOurs},
        {"unreachable with a bad checksum", kRouter, flipped(unreachable(quoteOf(ours)), 2),
         Verdict::NotOurs},
        {"redirect quoting our request", kRouter, errorMessage(kRedirect, 1, quoteOf(ours)),
         Verdict::NotOurs},
        {"source quench quoting our request", kRouter,
         errorMessage(kSourceQuench, 0, quoteOf(ours)), Verdict::NotOurs},
        {"parameter problem quoting our request", kRouter,
         errorMessage(kParameterProblem, 0, quoteOf(ours)), Verdict::NotOurs},
        {"timestamp reply", kTarget,
         echoMessage(kTimestampReply, ours.identifier, ours.sequence, QByteArray(12, '\0')),
         Verdict::NotOurs},
    };
}

// Every case on both socket kinds: the raw socket sees the IPv4 header, the ping socket only
// the ICMP message and the sender's address.
TEST(IcmpPacketMatch, RepliesOnBothPaths)
{
    const Request ours = ourRequest();
    for (const ReplyCase& sample : replyCases()) {
        SCOPED_TRACE(sample.name);
        // On the raw path the message sits in IPv4 from sample.from to kSender; the ping path gets
        // the bare message with the source passed beside it.
        const Answer raw = matchRawPacket(ipv4(sample.from, kSender, sample.message), ours);
        const Answer ping = matchPingMessage(sample.message, sample.from, ours);
        for (const Answer& answer : {raw, ping}) {
            EXPECT_EQ(answer.verdict, sample.expected);
            // from, type and code are compared only for matches, where they must echo the incoming
            // datagram.
            if (sample.expected == Verdict::NotOurs)
                continue;
            EXPECT_EQ(answer.from, sample.from);
            EXPECT_EQ(answer.type, quint8(sample.message[0]));
            EXPECT_EQ(answer.code, quint8(sample.message[1]));
        }
    }
}

// What only the raw socket's IPv4 header can get wrong.
TEST(IcmpPacketMatch, RawPacketHeader)
{
    const Request ours = ourRequest();
    const QByteArray reply = replyTo(ours);
    const QByteArray good = ipv4(kTarget, kSender, reply);
    struct Case
    {
        const char* name;
        QByteArray packet;
        Verdict expected;
    };
    // 0x44 keeps version 4 but claims a 16-byte header.
    QByteArray lengthBelowMinimum = good;
    lengthBelowMinimum[0] = char(0x44);
    // Ten option words claim a 60-byte header, but only 40 bytes remain.
    QByteArray lengthPastTheEnd = ipv4(kTarget, kSender, {}, 10).left(40);
    // A header that claims 16 bytes, with a genuine reply right after them.
    const QByteArray shortHeader = bytes({0x44}) + good.mid(1, 15) + reply;
    // 0x65 is version 6 with a normal header length, so only the version is wrong.
    QByteArray ipv6 = good;
    ipv6[0] = char(0x65);
    // Ten option words make 60 bytes, the most that a 4-bit length in 32-bit words can state.
    const Case cases[] = {
        {"fixed header", good, Verdict::EchoReply},
        {"one option word", ipv4(kTarget, kSender, reply, 1), Verdict::EchoReply},
        {"longest options", ipv4(kTarget, kSender, reply, 10), Verdict::EchoReply},
        {"header length below 20", lengthBelowMinimum, Verdict::NotOurs},
        {"header length past the end", lengthPastTheEnd, Verdict::NotOurs},
        {"header length 16 before a genuine reply", shortHeader, Verdict::NotOurs},
        {"version 6", ipv6, Verdict::NotOurs},
        {"protocol UDP", ipv4(kTarget, kSender, reply, 0, kUdp), Verdict::NotOurs},
        {"header only", good.left(20), Verdict::NotOurs},
        {"nothing", QByteArray(), Verdict::NotOurs},
    };
    for (const Case& sample : cases) {
        SCOPED_TRACE(sample.name);
        EXPECT_EQ(matchRawPacket(sample.packet, ours).verdict, sample.expected);
    }
}

// Any datagram cut short is refused, at every length, on both paths. Each cut is given twice:
// as a view into the whole datagram, where a matcher that read past the cut would find the
// right bytes and accept it, and as a copy of exactly its size, where such a read shows under
// AddressSanitizer.
TEST(IcmpPacketMatch, TruncatedAtEveryLength)
{
    // The view keeps pointing into the whole buffer, so bytes past the cut stay readable. The
    // vector owns exactly "size" bytes, so reading beyond them leaves its allocation.
    const auto cuts = [](const QByteArray& whole, qsizetype size) {
        return std::pair{QByteArrayView(whole.constData(), size),
                         std::vector<char>(whole.constBegin(), whole.constBegin() + size)};
    };
    const Request ours = ourRequest();
    // One message of each verdict that can match; the time-exceeded quote carries two option
    // words, so the quoted header length matters.
    const QByteArray messages[] = {
        replyTo(ours),
        errorMessage(DestinationUnreachableType, 1, quoteOf(ours)),
        errorMessage(TimeExceededType, 0, quoteOf(ours, kTarget, 2)),
    };
    for (const QByteArray& message : messages) {
        const QByteArray packet = ipv4(kTarget, kSender, message);
        // Sizes stop one short of the whole, so every cut lacks at least one byte.
        for (qsizetype size = 0; size < packet.size(); ++size) {
            SCOPED_TRACE(size);
            const auto [view, copy] = cuts(packet, size);
            EXPECT_EQ(matchRawPacket(view, ours).verdict, Verdict::NotOurs);
            EXPECT_EQ(matchRawPacket(QByteArrayView(copy.data(), size), ours).verdict,
                      Verdict::NotOurs);
        }
        // The ping path sees no IPv4 header, so it is cut over the bare message.
        for (qsizetype size = 0; size < message.size(); ++size) {
            SCOPED_TRACE(size);
            const auto [view, copy] = cuts(message, size);
            EXPECT_EQ(matchPingMessage(view, kTarget, ours).verdict, Verdict::NotOurs);
            EXPECT_EQ(matchPingMessage(QByteArrayView(copy.data(), size), kTarget, ours).verdict,
                      Verdict::NotOurs);
        }
        // Whole, each of them is ours.
        EXPECT_NE(matchRawPacket(packet, ours).verdict, Verdict::NotOurs);
        EXPECT_NE(matchPingMessage(message, kTarget, ours).verdict, Verdict::NotOurs);
    }
}

// The ping socket's error queue: the kernel reports type, code, destination and offender,
// and quotes the start of our ICMP message.
TEST(IcmpPacketMatch, QueuedErrors)
{
    const Request ours = ourRequest();
    // The kernel's quote starts at our ICMP message, so the first eight bytes of the built request
    // stand for it.
    const QByteArray header = buildRequest(ours).left(8);
    struct Case
    {
        const char* name;
        quint8 type;
        quint8 code;
        quint32 destination;
        QByteArrayView quote;
        Verdict expected;
    };
    // The views in the cases point into these arrays, which must live as long as the cases.
    const QByteArray wholeRequest = buildRequest(ours);
    const QByteArray otherIdentifier = buildRequest(withIdentifier(ours, 0x4a22)).left(8);
    const QByteArray otherSequence = buildRequest(withSequence(ours, 0)).left(8);
    const QByteArray replyHeader = replyTo(ours).left(8);
    const Case cases[] = {
        {"net unreachable", DestinationUnreachableType, 0, kTarget, header, Verdict::Unreachable},
        {"host unreachable, whole request quoted", DestinationUnreachableType, 1, kTarget,
         wholeRequest, Verdict::Unreachable},
        {"time to live exceeded", TimeExceededType, 0, kTarget, header, Verdict::TimeExceeded},
        {"another destination", DestinationUnreachableType, 1, kNeighbour, header,
         Verdict::NotOurs},
        {"another identifier", DestinationUnreachableType, 1, kTarget, otherIdentifier,
         Verdict::NotOurs},
        {"another sequence", DestinationUnreachableType, 1, kTarget, otherSequence,
         Verdict::NotOurs},
        {"quoting an echo reply", DestinationUnreachableType, 1, kTarget, replyHeader,
         Verdict::NotOurs},
        // A view into the whole header: reading past its end would find the right byte.
        {"quote of seven bytes", DestinationUnreachableType, 1, kTarget,
         QByteArrayView(header.constData(), 7), Verdict::NotOurs},
        {"no quote", DestinationUnreachableType, 1, kTarget, {}, Verdict::NotOurs},
        {"redirect", kRedirect, 1, kTarget, header, Verdict::NotOurs},
        {"parameter problem", kParameterProblem, 0, kTarget, header, Verdict::NotOurs},
        {"source quench", kSourceQuench, 0, kTarget, header, Verdict::NotOurs},
    };
    for (const Case& sample : cases) {
        SCOPED_TRACE(sample.name);
        // kRouter is the offender the kernel named; a match must report it as "from".
        const Answer answer = matchQueuedError(sample.type, sample.code, sample.destination,
                                               sample.quote, kRouter, ours);
        EXPECT_EQ(answer.verdict, sample.expected);
        // Type, code and offender are checked only when a match is expected.
        if (sample.expected != Verdict::NotOurs) {
            EXPECT_EQ(answer.type, sample.type);
            EXPECT_EQ(answer.code, sample.code);
            EXPECT_EQ(answer.from, kRouter);
        }
    }
}

TEST(IcmpPacketText, ErrorTextsAndAddresses)
{
    struct Case
    {
        quint8 type;
        quint8 code;
        const char* text;
    };
    // Codes 9, 10 and 13 share one text; code 6 falls back to the generic form that carries its
    // number.
    const Case cases[] = {
        {DestinationUnreachableType, 0, "Destination net unreachable"},
        {DestinationUnreachableType, 1, "Destination host unreachable"},
        {DestinationUnreachableType, 2, "Destination protocol unreachable"},
        {DestinationUnreachableType, 3, "Destination port unreachable"},
        {DestinationUnreachableType, 4, "Fragmentation needed"},
        {DestinationUnreachableType, 9, "Communication administratively prohibited"},
        {DestinationUnreachableType, 10, "Communication administratively prohibited"},
        {DestinationUnreachableType, 13, "Communication administratively prohibited"},
        {DestinationUnreachableType, 6, "Destination unreachable (code 6)"},
        {TimeExceededType, 0, "Time to live exceeded"},
        {TimeExceededType, 1, "Fragment reassembly time exceeded"},
    };
    for (const Case& sample : cases) {
        SCOPED_TRACE(std::to_string(sample.type) + "/" + std::to_string(sample.code));
        EXPECT_EQ(errorText(sample.type, sample.code), QString::fromLatin1(sample.text));
    }

    // Host-order numbers print most significant byte first; both extremes are covered.
    EXPECT_EQ(addressText(0), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(addressText(0x7f000001), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(addressText(kTarget), QStringLiteral("198.18.2.2"));
    EXPECT_EQ(addressText(0xffffffff), QStringLiteral("255.255.255.255"));
}

} // namespace
