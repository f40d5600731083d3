/*
 * Picks this machine's IPv4 address by falling back from the host-name lookup, to the
 * default-route interface, to the first interface that is up.
 */
#include "discovery/LocalIPv4Address.h"

#include "platform/LocalInterfaces.h"
#include "platform/NameLookup.h"

QString localIPv4Address()
{
    if (!LocalInterfaces::socketsUsable())
        return NoIPAddress;
    // An empty name stands for the machine's own host name.
    if (const auto resolved = NameLookup::ipv4Address(QString());
        resolved && !isLoopbackAddress(*resolved))
        return *resolved;
    if (const auto routed = LocalInterfaces::defaultRouteAddress())
        return *routed;
    // Empty, not NoIPAddress, when no interface is up either.
    return LocalInterfaces::firstUpAddress().value_or(QString());
}

bool isLoopbackAddress(const QString& dottedIPv4)
{
    return dottedIPv4.startsWith(QStringLiteral("127."));
}
