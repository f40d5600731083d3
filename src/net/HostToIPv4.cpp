#include "net/WebRequests.h"
#include "platform/StopFlag.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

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

// The first IPv4 address of "name", or nothing. glibc's asynchronous lookup, looked at every
// 50 ms, so that a worker asked to stop does not sit out a slow resolver. A lookup that cannot
// be cancelled any more is left to finish on its own: its request stays allocated for it.
std::optional<in_addr> lookUpIPv4(const QByteArray& name)
{
    struct Lookup
    {
        QByteArray name;
        addrinfo hints{};
        gaicb request{};
    };
    auto lookup = std::make_unique<Lookup>();
    lookup->name = name;
    lookup->hints.ai_family = AF_INET;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->name.constData();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0)
        return std::nullopt;
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        if (StopFlag::Requested()) {
            if (gai_cancel(&lookup->request) != EAI_CANCELED)
                (void)lookup.release();
            return std::nullopt;
        }
        timespec wait{0, 50'000'000};
        gai_suspend(requests, 1, &wait);
    }
    if (gai_error(&lookup->request) != 0 || !lookup->request.ar_result)
        return std::nullopt;
    const std::unique_ptr<addrinfo, AddressListDeleter> list(lookup->request.ar_result);
    if (list->ai_family != AF_INET || !list->ai_addr)
        return std::nullopt;
    return reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
}

} // namespace

// Safe to call from several threads at once, unlike the classic gethostbyname.
QString HostToIPv4(const QString& hostName)
{
    const QString noAddress = u"0.0.0.0"_s;
    try {
        const QByteArray name = lookupName(hostName);
        if (name.isEmpty() || name.contains('\0'))
            return noAddress;
        const std::optional<in_addr> address = lookUpIPv4(name);
        if (!address)
            return noAddress;
        std::array<char, INET_ADDRSTRLEN> text{};
        if (!inet_ntop(AF_INET, &*address, text.data(), text.size()))
            return noAddress;
        return QString::fromLatin1(text.data());
    } catch (...) {
        return noAddress;
    }
}
