/*
 * Turns a host name into IPv4 address text; any failed or throwing lookup yields 0.0.0.0.
 */
#include "net/WebRequests.h"

#include "platform/NameLookup.h"

QString hostToIPv4(const QString& hostName)
{
    try {
        return NameLookup::ipv4Address(hostName).value_or(QStringLiteral("0.0.0.0"));
    } catch (...) {
        return QStringLiteral("0.0.0.0");
    }
}
