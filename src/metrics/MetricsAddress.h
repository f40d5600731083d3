#pragma once

#include <QString>

#include <array>
#include <cstdint>

/// Where the metrics endpoint listens: a numeric IPv4 or IPv6 address and a port.
struct MetricsAddress
{
    bool ipv6 = false;
    std::array<std::uint8_t, 16> bytes{}; ///< network order; the first 4 for IPv4
    std::uint16_t port = 0;               ///< 0 only when built by hand: any free port

    /// IPv4 127.0.0.1 with "port".
    static MetricsAddress loopback(std::uint16_t port);

    /// The address for a console line: "127.0.0.1:9810", "[::1]:9810".
    QString text() const;
    /// Whether only this machine can connect: 127.0.0.0/8 or ::1 (or ::ffff:127.x.y.z).
    bool isLoopback() const;
};

/// Reads the "Metrics Address" settings text: "127.0.0.1:9810", "[::1]:9810", or a port alone,
/// ":9810" or "9810", which means loopback only (127.0.0.1); "localhost" is taken as 127.0.0.1
/// without a lookup. Blanks around the text are ignored. Anything else (a host name, an IPv6
/// address without brackets, a port outside 1..65535) throws MetricsError with the reason.
MetricsAddress parseMetricsAddress(const QString& text);
