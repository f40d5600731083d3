#pragma once

#include <QString>

#include <optional>

/// This machine's own network interfaces, as seen from the calling thread's network.
namespace LocalInterfaces {

/// Whether an IPv4 socket can be made at all (the socket layer is usable).
bool socketsUsable();

/// The first IPv4 address, in dotted form, of the interface that carries the default IPv4
/// route (the one with the lowest metric when there are several); nothing when there is no
/// default route or that interface is down or has no IPv4 address.
std::optional<QString> defaultRouteAddress();

/// The first IPv4 address, in dotted form, of the first interface that is up and is not a
/// loopback interface; nothing when there is none.
std::optional<QString> firstUpAddress();

} // namespace LocalInterfaces
