#include "support/SubnetLab.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

SubnetLab::SubnetLab(Rest rest) : m_lab(u"disc"_s, NetnsLab::Empty{})
{
    build(rest);
}

SubnetLab::~SubnetLab()
{
    m_stopTap = true;
    if (m_tapThread.joinable())
        m_tapThread.join();
}

bool SubnetLab::build(Rest rest)
{
    const QString router = u"router"_s;
    const QString silent = u"silent"_s;
    // All four namespaces must exist before wiring, since each veth peer is moved into a named
    // one. m_lab keeps the first failure.
    if (!m_lab.addHost(sender()) || !m_lab.addHost(router) || !m_lab.addHost(hosts()) ||
        !m_lab.addHost(silent))
        return false;
    // The router's routes to the hosts and the silent one go into its local table, where they
    // take precedence over a local route for the whole subnet.
    QStringList routerSetup{u"link set to-sender up"_s,
                            u"link set to-hosts up"_s,
                            u"link set to-silent up"_s,
                            u"addr add 198.18.4.1/32 dev to-sender"_s,
                            u"addr add 198.18.6.1/32 dev to-hosts"_s,
                            u"addr add 198.18.6.1/32 dev to-silent"_s,
                            u"route add 198.18.5.10/32 dev to-sender"_s,
                            u"route add 198.18.5.30/32 dev to-silent table local"_s,
                            rest == Rest::RouterAnswers ? u"route add local 198.18.5.0/24 dev lo"_s
                                                        : u"route add blackhole 198.18.5.0/24"_s};
    QStringList hostsSetup{u"link set to-router up"_s};
    // Each host address is set in the hosts namespace, and the router gets a /32 route to it in
    // its local table.
    for (int i = 0; i < HostCount; ++i) {
        routerSetup << u"route add %1/32 dev to-hosts table local"_s.arg(hostAddress(i));
        hostsSetup << u"addr add %1/32 dev to-router"_s.arg(hostAddress(i));
    }
    const QStringList backToRouter{u"route add 198.18.6.1/32 dev to-router"_s,
                                   u"route add default via 198.18.6.1"_s};
    // The veth pairs are made inside the namespaces, so no name is seen outside them.
    const auto wire = [&](const QString& from, const QString& to, const QString& there) {
        // For example, wire(sender(), router, "sender") runs "link add to-router type veth peer
        // name to-sender netns <router's name>" inside the sender.
        return m_lab.ip(from, u"link add to-%1 type veth peer name to-%2 netns %3"_s.arg(
                                  to, there, m_lab.name(to)));
    };
    return wire(sender(), router, u"sender"_s) && wire(router, hosts(), u"router"_s) &&
           wire(router, silent, u"router"_s) &&
           m_lab.ipBatch(sender(), {u"link set to-router up"_s,
                                    u"addr add 198.18.5.10/32 dev to-router"_s,
                                    u"route add 198.18.4.1/32 dev to-router"_s,
                                    u"route add 198.18.5.0/24 via 198.18.4.1 dev to-router"_s}) &&
           m_lab.ipBatch(router, routerSetup) &&
           m_lab.ipBatch(hosts(), hostsSetup + backToRouter) &&
           m_lab.ipBatch(silent, QStringList{u"link set to-router up"_s,
                                             u"addr add 198.18.5.30/32 dev to-router"_s} +
                                     backToRouter) &&
           m_lab.setSysctl(router, u"net.ipv4.ip_forward"_s, u"1"_s) &&
           m_lab.setSysctl(silent, u"net.ipv4.icmp_echo_ignore_all"_s, u"1"_s);
}

bool SubnetLab::startTap()
{
    if (!failure().isEmpty())
        return false;
    // The socket is made while the thread is in the router namespace, so the socket belongs there
    // even after the guard sends the thread back.
    const NetnsLab::Inside inside(m_lab, u"router"_s);
    if (!inside.entered())
        return false;
    // SOCK_DGRAM strips the link header, so each packet starts at its IPv4 header; only IPv4 is
    // delivered.
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (fd < 0)
        return false;
    sockaddr_ll where{};
    where.sll_family = AF_PACKET;
    where.sll_protocol = htons(ETH_P_IP);
    where.sll_ifindex = int(::if_nametoindex("to-sender"));
    if (where.sll_ifindex == 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        ::close(fd);
        return false;
    }
    // The thread owns fd and closes it when it ends.
    m_tapThread = std::thread([this, fd] { tap(fd); });
    return true;
}

void SubnetLab::tap(int fd)
{
    in_addr senderIp{};
    ::inet_pton(AF_INET, "198.18.5.10", &senderIp);
    unsigned char packet[2048];
    while (!m_stopTap) {
        pollfd wait{fd, POLLIN, 0};
        // The 20 ms timeout limits how long the destructor waits for m_stopTap to be seen.
        if (::poll(&wait, 1, 20) <= 0)
            continue;
        // Bytes 12 and 16 are the source and destination. A header length of 5 words puts the ICMP
        // type at byte 20, and 28 bytes are the 20-byte header plus the 8-byte ICMP header.
        // Outgoing copies are skipped, so each request counts once.
        sockaddr_ll from{};
        socklen_t fromSize = sizeof from;
        const ssize_t size = ::recvfrom(fd, packet, sizeof packet, 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromSize);
        // An IPv4 header without options, then an ICMP echo request (type 8) from the sender.
        if (size < 28 || from.sll_pkttype == PACKET_OUTGOING || packet[9] != IPPROTO_ICMP ||
            (packet[0] & 0x0f) != 5 || packet[20] != 8 ||
            std::memcmp(packet + 12, &senderIp, 4) != 0)
            continue;
        char target[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, packet + 16, target, sizeof target);
        const std::lock_guard lock(m_mutex);
        m_targets << QString::fromLatin1(target);
    }
    ::close(fd);
}

QStringList SubnetLab::tappedTargets() const
{
    const std::lock_guard lock(m_mutex);
    // Returns a copy under the lock, so the caller can read it while the tap thread keeps
    // appending.
    return m_targets;
}
