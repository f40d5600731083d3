#include "metrics/MetricsAddress.h"

#include "metrics/MetricsError.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

// Added to the end of the messages about form and port, so the user sees which forms are accepted.
const QString kExample = QStringLiteral(" (expected a port, or an address with a port such as "
                                        "127.0.0.1:9810 or [::1]:9810)");

// Numeric addresses are plain ASCII without NUL; anything else is refused before inet_pton.
bool isPlainAscii(const QString& text)
{
    // A NUL would end the C string handed to inet_pton early, and the text after it would go
    // unchecked.
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 127)
            return false;
    }
    return true;
}

std::uint16_t parsePort(const QString& portText, const QString& whole)
{
    // The five-digit cap keeps toInt well inside int. For example, "65536" passes this check but
    // fails the range test, while "123456" fails here.
    bool digitsOnly = !portText.isEmpty() && portText.size() <= 5;
    for (const QChar c : portText)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    // -1 marks empty or non-digit text, such as "" or "+80", so that the single range test below
    // reports every bad port.
    const int port = digitsOnly ? portText.toInt() : -1;
    if (port < 1 || port > 65535) {
        throw MetricsError(QStringLiteral("\"%1\" has no valid port; a port is a number from 1 "
                                          "to 65535%2")
                               .arg(whole, kExample));
    }
    return static_cast<std::uint16_t>(port);
}

} // namespace

// bytes starts zeroed, so setting bytes 0 and 3 gives 127.0.0.1.
MetricsAddress MetricsAddress::loopback(std::uint16_t port)
{
    MetricsAddress address;
    address.bytes[0] = 127;
    address.bytes[3] = 1;
    address.port = port;
    return address;
}

QString MetricsAddress::text() const
{
    // INET6_ADDRSTRLEN is also large enough for IPv4 text. Zero-filling leaves an empty string if
    // inet_ntop writes nothing.
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
    const QString host = QString::fromLatin1(buffer);
    // The brackets keep an IPv6 address's colons apart from the port, in the same form
    // parseMetricsAddress accepts.
    return (ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
           QString::number(port);
}

bool MetricsAddress::isLoopback() const
{
    // Any 127.x.y.z counts, not just 127.0.0.1.
    if (!ipv6)
        return bytes[0] == 127;
    static constexpr std::array<std::uint8_t, 16> loopback6{0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr std::array<std::uint8_t, 12> mappedPrefix{0, 0, 0, 0, 0,    0,
                                                               0, 0, 0, 0, 0xff, 0xff};
    if (bytes == loopback6)
        return true;
    // This covers ::ffff:127.x.y.z, an IPv4 loopback address carried as IPv6.
    return std::equal(mappedPrefix.begin(), mappedPrefix.end(), bytes.begin()) && bytes[12] == 127;
}

MetricsAddress parseMetricsAddress(const QString& rawText)
{
    const QString text = rawText.trimmed();
    if (text.isEmpty())
        throw MetricsError(QStringLiteral("no address given") + kExample);

    QString hostText;
    QString portText;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        // "]" must be followed by ":". "[::1]" throws because "]" is the last character, and
        // "[::1]9810" throws because the next character is not ":".
        if (close < 0 || close + 1 >= text.size() || text[close + 1] != QLatin1Char(':')) {
            throw MetricsError(
                QStringLiteral("\"%1\" is not an address with a port%2").arg(text, kExample));
        }
        // For "[::1]:9810", close is 4, so the host is "::1" and the port text is "9810".
        hostText = text.mid(1, close - 1);
        portText = text.mid(close + 2);
        MetricsAddress address;
        address.ipv6 = true;
        if (!isPlainAscii(hostText) ||
            inet_pton(AF_INET6, hostText.toLatin1().constData(), address.bytes.data()) != 1) {
            throw MetricsError(
                QStringLiteral("\"%1\" is not a numeric IPv6 address").arg(hostText));
        }
        address.port = parsePort(portText, text);
        return address;
    }

    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return MetricsAddress::loopback(parsePort(text, text));
    if (text.indexOf(QLatin1Char(':')) != colon) {
        throw MetricsError(
            QStringLiteral("\"%1\" needs brackets around its IPv6 address%2").arg(text, kExample));
    }
    hostText = text.left(colon);
    portText = text.mid(colon + 1);
    const std::uint16_t port = parsePort(portText, text);
    // ":9810" leaves an empty host and is treated like a bare port.
    if (hostText.isEmpty() ||
        hostText.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return MetricsAddress::loopback(port);

    MetricsAddress address;
    // With AF_INET, inet_pton fills only bytes 0 to 3; the rest stay zero.
    if (!isPlainAscii(hostText) ||
        inet_pton(AF_INET, hostText.toLatin1().constData(), address.bytes.data()) != 1) {
        throw MetricsError(QStringLiteral("\"%1\" is not a numeric IPv4 address (names are not "
                                          "looked up)")
                               .arg(hostText));
    }
    address.port = port;
    return address;
}
