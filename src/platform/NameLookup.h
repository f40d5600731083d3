#pragma once

#include <QString>

#include <optional>

/// Host names to addresses, as the system resolves them.
namespace NameLookup {

/// The first IPv4 address of "hostName" in dotted decimal form, or nothing when it does not
/// resolve. A dotted address comes back unchanged; an empty name stands for this machine's own
/// name. The name is passed in the locale's character set. Safe from several threads at once;
/// returns early (nothing) when the calling thread's stop flag is set.
std::optional<QString> ipv4Address(const QString& hostName);

} // namespace NameLookup
