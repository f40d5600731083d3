#include "platform/LocalInterfaces.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

struct InterfaceListDeleter
{
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// The first IPv4 address of an interface that is up and passes "wanted", in the order the
// system lists them.
template <typename Wanted> std::optional<QString> firstIPv4(Wanted wanted)
{
    ifaddrs* found = nullptr;
    if (getifaddrs(&found) != 0)
        return std::nullopt;
    const std::unique_ptr<ifaddrs, InterfaceListDeleter> list(found);
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            !(entry->ifa_flags & IFF_UP) || !wanted(*entry))
            continue;
        // The kernel hands out sockaddr_in for AF_INET entries.
        sockaddr_in address{};
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
            return QString::fromLatin1(text);
    }
    return std::nullopt;
}

// The interface of the default route with the lowest metric, from the kernel's IPv4 routing
// table of the calling thread's network (/proc/net would show the main thread's).
std::optional<QByteArray> defaultRouteInterface()
{
    QFile table(QStringLiteral("/proc/thread-self/net/route"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...; numbers in hex.
    constexpr unsigned RouteUp = 0x1;
    std::optional<QByteArray> best;
    unsigned bestMetric = std::numeric_limits<unsigned>::max();
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> columns = lines[i].simplified().split(' ');
        if (columns.size() < 8)
            continue;
        bool numbers = true;
        const auto number = [&](int column, int base) {
            bool ok = false;
            const unsigned value = columns[column].toUInt(&ok, base);
            numbers = numbers && ok;
            return value;
        };
        const unsigned destination = number(1, 16);
        const unsigned flags = number(3, 16);
        const unsigned metric = number(6, 10);
        const unsigned mask = number(7, 16);
        if (numbers && destination == 0 && mask == 0 && (flags & RouteUp) &&
            (!best || metric < bestMetric)) {
            best = columns[0];
            bestMetric = metric;
        }
    }
    return best;
}

} // namespace

namespace LocalInterfaces {

bool socketsUsable()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::optional<QString> defaultRouteAddress()
{
    const std::optional<QByteArray> name = defaultRouteInterface();
    if (!name)
        return std::nullopt;
    return firstIPv4([&](const ifaddrs& entry) { return *name == entry.ifa_name; });
}

std::optional<QString> firstUpAddress()
{
    return firstIPv4([](const ifaddrs& entry) { return !(entry.ifa_flags & IFF_LOOPBACK); });
}

} // namespace LocalInterfaces
