/*
 * Answers ICMP echo requests on the lab's silent host from a worker thread that the constructor
 * starts. The thread joins the host's namespace and opens two raw sockets: one to listen, one
 * bound to the alias address. It reports through a promise whether that worked, then answers
 * requests from the lab's sender with forge() until enough are answered or the listen time ends.
 * m_failure is written before the promise is set, and m_answered is returned only after the join.
 */
#include "platform/EchoResponder.h"

#include "support/NetnsLab.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr int kEchoReply = 0;
constexpr int kDestinationUnreachable = 3;
constexpr int kEchoRequest = 8;
constexpr int kHostUnreachable = 1;

// Written independently of the code under test, so that a shared mistake cannot hide.
void setChecksum(QByteArray& icmp)
{
    // The checksum field is zeroed first so the old value does not count. Bytes at even offsets
    // weigh as the high half of a big-endian 16-bit word, so an odd last byte is padded with zero.
    // Carries are folded back in and the complement is stored at offsets 2 and 3.
    icmp[2] = 0;
    icmp[3] = 0;
    quint32 sum = 0;
    for (int i = 0; i < icmp.size(); ++i)
        sum += quint32(quint8(icmp[i])) << (i % 2 == 0 ? 8 : 0);
    while (sum > 0xffff)
        sum = (sum & 0xffff) + (sum >> 16);
    qToBigEndian(quint16(~sum), icmp.data() + 2);
}

int headerSize(const QByteArray& packet)
{
    // The low nibble of the first IPv4 byte counts 32-bit words, e.g. 0x45 gives 20 bytes.
    return (quint8(packet[0]) & 0x0f) * 4;
}

sockaddr_in socketAddress(const QString& dotted)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, dotted.toLatin1().constData(), &address.sin_addr);
    return address;
}

} // namespace

EchoResponder::EchoResponder(const NetnsLab& lab, Forgery forgery, int answers, int listenMs)
    : m_lab(lab), m_forgery(forgery), m_answers(answers), m_listenMs(listenMs),
      m_listeningResult(m_listening.get_future()), m_thread([this] { run(); })
{
}

EchoResponder::~EchoResponder()
{
    finish();
}

bool EchoResponder::waitUntilListening()
{
    // A future yields its value once: the first call blocks and returns the result, and later
    // calls find an invalid future and return false.
    return m_listeningResult.valid() && m_listeningResult.get();
}

int EchoResponder::finish()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_answered;
}

QByteArray EchoResponder::forge(const QByteArray& request, Forgery forgery)
{
    const int ipSize = headerSize(request);
    QByteArray icmp = request.mid(ipSize);
    const auto unreachable = [&](int quotedIcmpBytes) {
        QByteArray message(8, '\0');
        message[0] = char(kDestinationUnreachable);
        message[1] = char(kHostUnreachable);
        return message + request.left(ipSize + quotedIcmpBytes);
    };
    icmp[0] = char(kEchoReply);
    switch (forgery) {
    case Forgery::None:
    case Forgery::WrongSource:
        break;
    case Forgery::WrongIdentifier:
        icmp[4] = char(icmp[4] ^ 0x5a);
        break;
    case Forgery::WrongSequence:
        qToBigEndian(quint16(qFromBigEndian<quint16>(icmp.constData() + 6) + 1), icmp.data() + 6);
        break;
    case Forgery::AlteredData:
        icmp[8] = char(icmp[8] ^ 0xff);
        break;
    case Forgery::ShortData:
        icmp.chop(1);
        break;
    case Forgery::BadChecksum:
        // The correct checksum is computed and then one bit of it is flipped; the early return
        // keeps the final setChecksum from repairing it.
        setChecksum(icmp);
        icmp[3] = char(icmp[3] ^ 0x01);
        return icmp;
    case Forgery::TruncatedHeader:
        icmp.truncate(4);
        break;
    case Forgery::RequestEchoed:
        icmp[0] = char(kEchoRequest);
        break;
    case Forgery::UnreachableForUs:
        icmp = unreachable(8);
        break;
    case Forgery::UnreachableForOther:
        icmp = unreachable(8);
        // 8 + ipSize + 4 is the high byte of the quoted request's identifier.
        icmp[8 + ipSize + 4] = char(icmp[8 + ipSize + 4] ^ 0x5a);
        break;
    case Forgery::UnreachableElsewhere:
        icmp = unreachable(8);
        icmp[8 + 19] = char(icmp[8 + 19] ^ 0x40); // last byte of the quoted destination
        break;
    case Forgery::UnreachableOfReply:
        icmp = unreachable(8);
        icmp[8 + ipSize] = char(kEchoReply);
        break;
    case Forgery::UnreachableCutShort:
        icmp = unreachable(4);
        break;
    }
    setChecksum(icmp);
    return icmp;
}

void EchoResponder::run()
{
    // The thread, not the caller, joins the namespace, so the raw sockets opened next belong to
    // the silent host.
    if (!m_lab.enter(NetnsLab::Host::Silent)) {
        m_failure = QStringLiteral("cannot join the silent host's namespace");
        m_listening.set_value(false);
        return;
    }
    const int listener = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int aliasSender = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    // aliasSender is bound to the alias address so that WrongSource replies leave from it rather
    // than from the silent host's own address.
    const sockaddr_in alias = socketAddress(NetnsLab::silentAliasAddress());
    if (listener < 0 || aliasSender < 0 ||
        ::bind(aliasSender, reinterpret_cast<const sockaddr*>(&alias), sizeof alias) != 0) {
        m_failure = QStringLiteral("cannot open the responder's raw sockets");
        m_listening.set_value(false);
    } else {
        m_listening.set_value(true);
        listen(listener, aliasSender);
    }
    if (listener >= 0)
        ::close(listener);
    if (aliasSender >= 0)
        ::close(aliasSender);
}

void EchoResponder::listen(int listener, int aliasSender)
{
    using namespace std::chrono;
    const sockaddr_in sender = socketAddress(NetnsLab::senderToSilentAddress());
    const auto deadline = steady_clock::now() + milliseconds(m_listenMs);
    QByteArray packet(65536, '\0');
    while (m_answered < m_answers) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            return;
        pollfd entry{listener, POLLIN, 0};
        if (::poll(&entry, 1, int(left)) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t size = ::recvfrom(listener, packet.data(), size_t(packet.size()), 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromSize);
        // A raw ICMP socket delivers the whole IPv4 datagram; anything shorter than a bare header,
        // or not from the sender address, is dropped without counting.
        if (size < 20 || from.sin_addr.s_addr != sender.sin_addr.s_addr)
            continue;
        const QByteArray request = packet.left(int(size));
        const int ipSize = headerSize(request);
        // ipSize + 9 bytes means one data byte after the 8-byte ICMP header, which AlteredData
        // changes.
        if (size < ipSize + 9 || quint8(request[ipSize]) != kEchoRequest)
            continue; // only requests that carry data
        const QByteArray answer = forge(request, m_forgery);
        const int out = m_forgery == Forgery::WrongSource ? aliasSender : listener;
        ::sendto(out, answer.constData(), size_t(answer.size()), 0,
                 reinterpret_cast<const sockaddr*>(&sender), sizeof sender);
        ++m_answered;
    }
}
