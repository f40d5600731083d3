// What the ICMP layer costs per host beyond a bare echo: the same loopback hosts pinged one
// after the other by a bare socket loop (one socket kept open, the request built in place, the
// reply picked by identifier and sequence), by an echo session (one socket for many requests,
// as the ping check uses it) and by one-off requests (a socket of its own for each, as before).
// The three run interleaved, round after round, so a busy machine slows them alike; the
// medians of the rounds are reported.
#include "platform/Icmp.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/icmp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kHosts = 100;

QStringList loopbackHosts(int count)
{
    QStringList hosts;
    for (int i = 1; i <= count; ++i)
        hosts << QStringLiteral("127.0.0.%1").arg(i);
    return hosts;
}

// The least a ping program does: one socket, one request and one matching reply per host.
class BareEcho
{
public:
    BareEcho()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        m_ping = m_fd >= 0;
        if (m_ping) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            socklen_t size = sizeof local;
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
                m_identifier = ntohs(local.sin_port);
            return;
        }
        m_fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (m_fd < 0)
            return;
        m_identifier = uint16_t(::getpid() ^ 0x5a5a);
        icmp_filter filter{};
        filter.data = ~(1U << ICMP_ECHOREPLY);
        ::setsockopt(m_fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
    ~BareEcho()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BareEcho(const BareEcho&) = delete;
    BareEcho& operator=(const BareEcho&) = delete;

    bool usable() const { return m_fd >= 0; }

    // One request with the default 32 data bytes; true when its reply came within a second.
    bool echo(in_addr target)
    {
        unsigned char packet[8 + 32] = {8, 0};
        const uint16_t sequence = htons(++m_sequence);
        const uint16_t identifier = htons(m_identifier);
        std::memcpy(packet + 4, &identifier, 2);
        std::memcpy(packet + 6, &sequence, 2);
        std::memcpy(packet + 8, "abcdefghijklmnopqrstuvwabcdefghi", 32);
        uint32_t sum = 0;
        for (size_t i = 0; i < sizeof packet; i += 2)
            sum += uint32_t(packet[i]) << 8 | packet[i + 1];
        while (sum >> 16)
            sum = (sum & 0xffff) + (sum >> 16);
        const uint16_t checksum = htons(uint16_t(~sum));
        std::memcpy(packet + 2, &checksum, 2);
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_addr = target;
        if (::sendto(m_fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&destination),
                     sizeof destination) < 0)
            return false;
        // The reply of a near host is often there at once: read before waiting.
        unsigned char reply[1500];
        for (;;) {
            const ssize_t size = ::recv(m_fd, reply, sizeof reply, MSG_DONTWAIT);
            if (size < 0) {
                pollfd entry{m_fd, POLLIN, 0};
                if (::poll(&entry, 1, 1000) <= 0)
                    return false;
                continue;
            }
            const size_t offset = m_ping ? 0 : size_t(reply[0] & 0x0f) * 4;
            if (size_t(size) < offset + 8 || reply[offset] != 0)
                continue;
            if (std::memcmp(reply + offset + 6, &sequence, 2) == 0 &&
                (m_ping || std::memcmp(reply + offset + 4, &identifier, 2) == 0))
                return true;
        }
    }

private:
    int m_fd = -1;
    bool m_ping = false;
    uint16_t m_identifier = 0;
    uint16_t m_sequence = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds per host of one pass of "echo" over every host; negative when a host failed.
template <typename Echo> double passMicroseconds(int hosts, Echo echo)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < hosts; ++i)
        if (!echo(i))
            return -1;
    return double(clock.nsecsElapsed()) / 1e3 / hosts;
}

void BM_IcmpLayerPerHost(benchmark::State& state)
{
    BareEcho bare;
    if (!bare.usable()) {
        state.SkipWithError("no ICMP socket for this user (needs root or ping sockets)");
        return;
    }
    const QStringList hosts = loopbackHosts(kHosts);
    std::vector<in_addr> addresses(kHosts);
    for (int i = 0; i < kHosts; ++i)
        ::inet_pton(AF_INET, hosts[i].toLatin1().constData(), &addresses[size_t(i)]);
    EchoSession session;
    std::vector<double> bareUs;
    std::vector<double> sessionUs;
    std::vector<double> oneOffUs;
    for (auto _ : state) {
        const double b =
            passMicroseconds(kHosts, [&](int i) { return bare.echo(addresses[size_t(i)]); });
        const double s = passMicroseconds(kHosts, [&](int i) {
            return session.echo(hosts[i], 1000).status == EchoReply::Status::Echo;
        });
        const double o = passMicroseconds(kHosts, [&](int i) {
            return sendEcho(hosts[i], 1000).status == EchoReply::Status::Echo;
        });
        if (b < 0 || s < 0 || o < 0) {
            state.SkipWithError("a loopback host did not answer");
            return;
        }
        bareUs.push_back(b);
        sessionUs.push_back(s);
        oneOffUs.push_back(o);
        state.SetIterationTime((b + s + o) * kHosts / 1e6);
    }
    const double bareMedian = median(bareUs);
    state.counters["bare_echo_us"] = median(bareUs);
    state.counters["session_us"] = median(sessionUs);
    state.counters["one_off_us"] = median(oneOffUs);
    // The goal: at most 15 us per host beyond the bare echo, for the check's kept socket.
    state.counters["layer_us"] = median(sessionUs) - bareMedian;
    state.counters["one_off_layer_us"] = median(oneOffUs) - bareMedian;
}
BENCHMARK(BM_IcmpLayerPerHost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// One round to every host at once through a session, against the bare loop one host after
// the other: what sending a round together costs or saves per host on loopback.
void BM_IcmpRoundPerHost(benchmark::State& state)
{
    BareEcho bare;
    if (!bare.usable()) {
        state.SkipWithError("no ICMP socket for this user (needs root or ping sockets)");
        return;
    }
    const QStringList hosts = loopbackHosts(kHosts);
    std::vector<in_addr> addresses(kHosts);
    for (int i = 0; i < kHosts; ++i)
        ::inet_pton(AF_INET, hosts[i].toLatin1().constData(), &addresses[size_t(i)]);
    EchoSession session;
    std::vector<double> bareUs;
    std::vector<double> roundUs;
    for (auto _ : state) {
        const double b =
            passMicroseconds(kHosts, [&](int i) { return bare.echo(addresses[size_t(i)]); });
        QElapsedTimer clock;
        clock.start();
        const QList<EchoReply> replies = session.echoAll(hosts, 1000);
        const double r = double(clock.nsecsElapsed()) / 1e3 / kHosts;
        if (b < 0 || std::any_of(replies.begin(), replies.end(), [](const EchoReply& reply) {
                return reply.status != EchoReply::Status::Echo;
            })) {
            state.SkipWithError("a loopback host did not answer");
            return;
        }
        bareUs.push_back(b);
        roundUs.push_back(r);
        state.SetIterationTime((b + r) * kHosts / 1e6);
    }
    state.counters["bare_echo_us"] = median(bareUs);
    state.counters["round_us"] = median(roundUs);
    state.counters["round_layer_us"] = median(roundUs) - median(bareUs);
}
BENCHMARK(BM_IcmpRoundPerHost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
