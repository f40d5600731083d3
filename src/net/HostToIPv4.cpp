#include "net/WebRequests.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>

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

} // namespace

// getaddrinfo, unlike the classic gethostbyname, is safe to call from several threads at once.
QString HostToIPv4(const QString& hostName)
{
    const QString noAddress = u"0.0.0.0"_s;
    try {
        const QByteArray name = lookupName(hostName);
        if (name.isEmpty() || name.contains('\0'))
            return noAddress;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
            return noAddress;
        const std::unique_ptr<addrinfo, AddressListDeleter> list(found);
        if (list->ai_family != AF_INET || !list->ai_addr)
            return noAddress;
        const auto* address = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
        std::array<char, INET_ADDRSTRLEN> text{};
        if (!inet_ntop(AF_INET, &address->sin_addr, text.data(), text.size()))
            return noAddress;
        return QString::fromLatin1(text.data());
    } catch (...) {
        return noAddress;
    }
}
