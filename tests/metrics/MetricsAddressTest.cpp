/*
 * Tests parseMetricsAddress, which turns the text given for the metrics listening address into a
 * MetricsAddress or throws MetricsError. Accepted texts are checked by the normalised form text()
 * gives back. Rejected texts are checked by the exact line in the error. Parsed addresses are also
 * checked by isLoopback.
 */
#include "metrics/MetricsAddress.h"
#include "metrics/MetricsError.h"

#include "support/QtPrinters.h"

#include <gmock/gmock.h>

TEST(MetricsAddress, goodTextsGiveTheAddressToListenOn)
{
    struct Case
    {
        QString text;
        // The form text() must give back for this text.
        QString listen;
    };
    const Case cases[] = {
        {QStringLiteral("127.0.0.1:9810"), QStringLiteral("127.0.0.1:9810")},
        {QStringLiteral("[::1]:9810"), QStringLiteral("[::1]:9810")},
        {QStringLiteral(":9810"), QStringLiteral("127.0.0.1:9810")},
        {QStringLiteral("9810"), QStringLiteral("127.0.0.1:9810")},
        {QStringLiteral("  9810 \t"), QStringLiteral("127.0.0.1:9810")},
        {QStringLiteral("localhost:9810"), QStringLiteral("127.0.0.1:9810")},
        {QStringLiteral("0.0.0.0:1"), QStringLiteral("0.0.0.0:1")},
        {QStringLiteral("[::]:65535"), QStringLiteral("[::]:65535")},
        {QStringLiteral("[0:0:0:0:0:0:0:1]:80"), QStringLiteral("[::1]:80")},
        {QStringLiteral("127.0.0.2:09810"), QStringLiteral("127.0.0.2:9810")},
    };
    for (const Case& c : cases) {
        // Catching MetricsError turns an unexpected rejection into a failure naming the text and
        // reason, and the loop goes on to the next case.
        try {
            EXPECT_EQ(parseMetricsAddress(c.text).text(), c.listen) << c.text.toStdString();
        } catch (const MetricsError& e) {
            ADD_FAILURE() << c.text.toStdString() << ": " << e.what();
        }
    }
}

TEST(MetricsAddress, badTextsGiveOneConsoleLineWithTheReason)
{
    // Appended to the lines about a missing address, a bad port or a wrong shape; the lines
    // rejecting the host part itself end without it.
    const QString example = QStringLiteral(
        " (expected a port, or an address with a port such as 127.0.0.1:9810 or [::1]:9810)");
    struct Case
    {
        QString text;
        QString line;
    };
    // A port must be a whole number from 1 to 65535 with nothing after it, so 0, 65536, an empty
    // port, -1, 98x and two numbers all fail alike. An IPv6 address needs brackets with a port
    // after the closing one. Host errors quote only the host: IPv4 must be four dotted numbers, so
    // 127.1 and 1.2.3.4.5 fail. No name but localhost is looked up, and a bracketed IPv4 address
    // is not IPv6.
    const Case cases[] = {
        {QString(), QStringLiteral("Metrics not served: no address given") + example},
        {QStringLiteral("abc"),
         QStringLiteral(
             "Metrics not served: \"abc\" has no valid port; a port is a number from 1 to 65535") +
             example},
        {QStringLiteral("0"),
         QStringLiteral(
             "Metrics not served: \"0\" has no valid port; a port is a number from 1 to 65535") +
             example},
        {QStringLiteral("127.0.0.1:65536"),
         QStringLiteral("Metrics not served: \"127.0.0.1:65536\" has no valid port; a port is a "
                        "number from 1 to 65535") +
             example},
        {QStringLiteral("127.0.0.1:"),
         QStringLiteral("Metrics not served: \"127.0.0.1:\" has no valid port; a port is a number "
                        "from 1 to 65535") +
             example},
        {QStringLiteral("127.0.0.1:-1"),
         QStringLiteral("Metrics not served: \"127.0.0.1:-1\" has no valid port; a port is a "
                        "number from 1 to 65535") +
             example},
        {QStringLiteral("127.0.0.1:98x"),
         QStringLiteral("Metrics not served: \"127.0.0.1:98x\" has no valid port; a port is a "
                        "number from 1 to 65535") +
             example},
        {QStringLiteral("9810 9811"),
         QStringLiteral("Metrics not served: \"9810 9811\" has no valid port; a port is a number "
                        "from 1 to 65535") +
             example},
        {QStringLiteral("::1:9810"),
         QStringLiteral("Metrics not served: \"::1:9810\" needs brackets around its IPv6 address") +
             example},
        {QStringLiteral("[::1]"),
         QStringLiteral("Metrics not served: \"[::1]\" is not an address with a port") + example},
        {QStringLiteral("[::1:9810"),
         QStringLiteral("Metrics not served: \"[::1:9810\" is not an address with a port") +
             example},
        {QStringLiteral("[127.0.0.1]:9810"),
         QStringLiteral("Metrics not served: \"127.0.0.1\" is not a numeric IPv6 address")},
        {QStringLiteral("127.1:9810"),
         QStringLiteral("Metrics not served: \"127.1\" is not a numeric IPv4 address (names are "
                        "not looked up)")},
        {QStringLiteral("monitor.example:9810"),
         QStringLiteral("Metrics not served: \"monitor.example\" is not a numeric IPv4 address "
                        "(names are not looked up)")},
        {QStringLiteral("1.2.3.4.5:80"),
         QStringLiteral("Metrics not served: \"1.2.3.4.5\" is not a numeric IPv4 address (names "
                        "are not looked up)")},
        {QStringLiteral("\u00e9:80"),
         QStringLiteral("Metrics not served: \"\u00e9\" is not a numeric IPv4 address (names are "
                        "not looked up)")},
    };
    for (const Case& c : cases) {
        try {
            // Any text that parses is a failure here, and the message shows what it was taken as.
            const MetricsAddress address = parseMetricsAddress(c.text);
            ADD_FAILURE() << c.text.toStdString() << " was taken as "
                          << address.text().toStdString();
        } catch (const MetricsError& e) {
            // The reason must match the whole line word for word, including the example where the
            // table gives one.
            EXPECT_EQ(e.message(), c.line) << c.text.toStdString();
        }
    }
}

// Only an address that no other machine can reach counts as loopback; the rest is said on the
// console at start as served to the network.
TEST(MetricsAddress, onlyLoopbackAddressesAreLoopback)
{
    struct Case
    {
        const char* text;
        bool loopback;
    };
    const Case cases[] = {
        {"9810", true},
        {"localhost:9810", true},
        {"127.0.0.1:9810", true},
        {"127.255.0.9:9810", true},
        {"[::1]:9810", true},
        {"[::ffff:127.0.0.1]:9810", true},
        {"0.0.0.0:9810", false},
        {"[::]:9810", false},
        {"192.168.1.20:9810", false},
        {"128.0.0.1:9810", false},
        {"[::2]:9810", false},
        {"[fe80::1]:9810", false},
        {"[::ffff:10.0.0.1]:9810", false},
        {"[::ffff:0.0.0.0]:9810", false},
    };
    // No try here: every text in this table is valid, and an exception fails the test as a whole.
    for (const Case& c : cases)
        EXPECT_EQ(parseMetricsAddress(QString::fromLatin1(c.text)).isLoopback(), c.loopback)
            << c.text;
}
