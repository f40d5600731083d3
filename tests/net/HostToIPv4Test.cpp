#include "net/NetTestSupport.h"
#include "net/WebRequests.h"
#include "support/NetnsLab.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>

#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString NoAddress = u"0.0.0.0"_s;

// A dotted address is parsed, never looked up.
TEST(HostToIPv4Test, DottedAddressComesBackUnchanged)
{
    for (const QString& address : {u"127.0.0.1"_s, u"192.0.2.7"_s, u"10.255.0.1"_s}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(hostToIPv4(address), address);
    }
}

// Names that the resolver library rejects before building a query (an empty label, a label over
// 63 characters, a NUL inside), so that no packet leaves the machine; checked with strace.
TEST(HostToIPv4Test, MalformedNameGivesNoAddress)
{
    const QString longLabel = QString(64, u'x') + u".test"_s;
    // Still malformed if the name were cut at the NUL.
    const QString withNul = u"a..b"_s + QChar(0) + u"host"_s;
    for (const QString& name : {u"a..b"_s, longLabel, withNul}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(hostToIPv4(name), NoAddress);
    }
}

// Real lookups run in a network namespace of their own: whatever the resolver tries cannot
// leave the machine.
TEST(HostToIPv4Test, LooksUpNamesInAnIsolatedNetwork)
{
    struct Case
    {
        QString name;
        QString address;
    };
    const Case cases[] = {
        {u"localhost"_s, u"127.0.0.1"_s},
        {u"no-such-host.invalid"_s, NoAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const NetnsLab::Isolated::Result result =
            NetnsLab::Isolated::run([&] { return hostToIPv4(c.name); });
        if (result.outcome == NetnsLab::Isolated::Outcome::Unavailable)
            GTEST_SKIP() << "no network namespace for real lookups: " << result.text.toStdString();
        ASSERT_EQ(result.outcome, NetnsLab::Isolated::Outcome::Done) << result.text.toStdString();
        EXPECT_EQ(result.text, c.address);
    }
}

TEST(HostToIPv4Test, EmptyNameGivesTheMachinesOwnAddress)
{
    const NetnsLab::Isolated::Result result =
        NetnsLab::Isolated::run([] { return hostToIPv4({}); });
    if (result.outcome == NetnsLab::Isolated::Outcome::Unavailable)
        GTEST_SKIP() << "no network namespace for real lookups: " << result.text.toStdString();
    ASSERT_EQ(result.outcome, NetnsLab::Isolated::Outcome::Done) << result.text.toStdString();
    if (result.text == NoAddress)
        GTEST_SKIP() << "this machine's name is known only to DNS, which the test may not ask";
    in_addr address{};
    EXPECT_EQ(inet_pton(AF_INET, result.text.toLatin1().constData(), &address), 1)
        << result.text.toStdString();
}

TEST(HostToIPv4Test, SeveralThreadsAtOnce)
{
    constexpr int Threads = 8;
    std::vector<QString> dotted(Threads), malformed(Threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 50; ++round) {
                dotted[size_t(i)] = hostToIPv4(u"10.0.0.%1"_s.arg(i));
                malformed[size_t(i)] = hostToIPv4(u"bad..name%1"_s.arg(i));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < Threads; ++i) {
        EXPECT_EQ(dotted[size_t(i)], u"10.0.0.%1"_s.arg(i));
        EXPECT_EQ(malformed[size_t(i)], NoAddress);
    }
}

} // namespace
