#pragma once

#include <QString>

/// The text localIPv4Address() gives when the socket layer cannot be used.
inline const QString NoIPAddress = QStringLiteral("No. IP Address");

/// This machine's IPv4 address in dotted form, which decides the subnet a sweep covers: the
/// first IPv4 address of the machine's host name. Many systems map the host name to a loopback
/// address (Debian: 127.0.1.1), where no device of the room can be; then, and when the name
/// does not resolve, the address of the interface that carries the default route, or else of
/// the first non-loopback interface that is up. Empty when there is none of these;
/// NoIPAddress when the socket layer cannot be used. May wait for the system's resolver.
QString localIPv4Address();

/// Whether a dotted IPv4 address lies in 127.0.0.0/8.
bool isLoopbackAddress(const QString& dottedIPv4);
