#include "platform/NameLookup.h"

#include "base/StopFlag.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct AddressListDeleter
{
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// The name to look up: the given one in the locale's character set, or this machine's own name.
QByteArray lookupName(const QString& hostName)
{
    if (!hostName.isEmpty())
        return hostName.toLocal8Bit();
    std::array<char, 256> own{};
    if (gethostname(own.data(), own.size() - 1) != 0)
        return {};
    return QByteArray(own.data());
}

// The first IPv4 address of "name" by the system's resolver, or nothing. getaddrinfo, unlike
// the classic gethostbyname, is safe from several threads at once.
std::optional<in_addr> resolve(const QByteArray& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    const std::unique_ptr<addrinfo, AddressListDeleter> list(found);
    if (list->ai_family != AF_INET || !list->ai_addr)
        return std::nullopt;
    return reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
}

// A dotted address needs no resolver. A name is resolved on a helper thread that the caller
// watches every 50 ms, so that a worker asked to stop does not sit out a slow resolver; a
// lookup given up that way ends on its own and its answer is dropped.
std::optional<in_addr> lookUpIPv4(const QByteArray& name)
{
    in_addr dotted{};
    if (inet_pton(AF_INET, name.constData(), &dotted) == 1)
        return dotted;
    // A name with an empty label ("a..b", ".a") or longer than a name can be never resolves:
    // it fails here, without a query that may wait out the resolver's time-outs.
    if (name.contains("..") || name.startsWith('.') || name.size() > 253)
        return std::nullopt;
    struct Lookup
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<in_addr> address;
    };
    const auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, name] {
            const std::optional<in_addr> address = resolve(name);
            const std::lock_guard lock(lookup->mutex);
            lookup->address = address;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return resolve(name); // no thread to be had: wait for the resolver here
    }
    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        if (StopFlag::requested())
            return std::nullopt;
        lookup->done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return lookup->address;
}

} // namespace

namespace NameLookup {

std::optional<QString> ipv4Address(const QString& hostName)
{
    const QByteArray name = lookupName(hostName);
    if (name.isEmpty() || name.contains('\0'))
        return std::nullopt;
    const std::optional<in_addr> address = lookUpIPv4(name);
    if (!address)
        return std::nullopt;
    std::array<char, INET_ADDRSTRLEN> text{};
    if (!inet_ntop(AF_INET, &*address, text.data(), text.size()))
        return std::nullopt;
    return QString::fromLatin1(text.data());
}

} // namespace NameLookup
