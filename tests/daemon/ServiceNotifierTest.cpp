// The notifier against real datagram sockets the test binds: a path, a name in the abstract
// namespace, both at the longest a socket address holds, and names it must refuse whole
// rather than cut short.
#include "daemon/ServiceNotifier.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr std::size_t PathRoom = sizeof(sockaddr_un::sun_path); // 108 on Linux

// A datagram socket bound to "name" as NOTIFY_SOCKET spells it ("/path" or "@abstract"),
// using the whole of sun_path where the name needs it.
class BoundSocket
{
public:
    explicit BoundSocket(const std::string& name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const std::size_t used = std::min(name.size(), PathRoom);
        std::memcpy(address.sun_path, name.data(), used);
        if (name[0] == '@')
            address.sun_path[0] = '\0';
        // A path one byte shorter than sun_path gets its closing NUL; a full one goes without.
        const std::size_t pathBytes = name[0] == '@' ? used : std::min(used + 1, PathRoom);
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address),
                                      socklen_t(offsetof(sockaddr_un, sun_path) + pathBytes)) == 0;
    }
    ~BoundSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    bool bound() const { return m_bound; }
    /// The datagram waiting, without waiting for one (a local datagram is queued by sendto).
    std::string pending() const
    {
        char buffer[256];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

// A unique abstract name, "@" included, padded with "x" to "length" bytes.
std::string abstractName(std::size_t length)
{
    std::string name = "@tocsinel-notify-test-" + std::to_string(::getpid()) + "-";
    name.resize(length, 'x');
    return name;
}

class ServiceNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override { qunsetenv("NOTIFY_SOCKET"); }

    // A path in the test's folder padded to "length" bytes.
    std::string pathOfLength(std::size_t length) const
    {
        std::string path = m_dir.path().toStdString() + "/notify-";
        EXPECT_LT(path.size(), length);
        path.resize(length, 'p');
        return path;
    }

    QTemporaryDir m_dir{QStringLiteral("/tmp/tcsl-XXXXXX")};
};

struct ReachableCase
{
    const char* name;
    bool abstract;
    std::size_t length; // of NOTIFY_SOCKET's value
};

class ServiceNotifierReachesTest : public ServiceNotifierTest,
                                   public ::testing::WithParamInterface<ReachableCase>
{
};

// Each message arrives whole on the socket NOTIFY_SOCKET names.
TEST_P(ServiceNotifierReachesTest, MessagesArrive)
{
    const ReachableCase& c = GetParam();
    const std::string name = c.abstract ? abstractName(c.length) : pathOfLength(c.length);
    ASSERT_EQ(name.size(), c.length);
    const BoundSocket listener(name);
    ASSERT_TRUE(listener.bound()) << name;
    qputenv("NOTIFY_SOCKET", QByteArray::fromStdString(name));

    const ServiceNotifier notifier;
    EXPECT_TRUE(notifier.enabled());
    EXPECT_TRUE(notifier.problem().isEmpty()) << notifier.problem().toStdString();
    notifier.notify("READY=1");
    EXPECT_EQ(listener.pending(), "READY=1");
    notifier.notify("STATUS=Next check in 600 s");
    EXPECT_EQ(listener.pending(), "STATUS=Next check in 600 s");
}

INSTANTIATE_TEST_SUITE_P(Names, ServiceNotifierReachesTest,
                         ::testing::Values(ReachableCase{"ShortPath", false, 40},
                                           ReachableCase{"PathOneByteShortOfTheRoom", false,
                                                         PathRoom - 1},
                                           ReachableCase{"PathFillingTheRoom", false, PathRoom},
                                           ReachableCase{"Abstract", true, 40},
                                           ReachableCase{"AbstractFillingTheRoom", true, PathRoom}),
                         [](const auto& info) { return std::string(info.param.name); });

// A name the socket address cannot hold whole is refused with a reason, never cut short: a
// socket bound at the name's first 108 bytes receives nothing. So is a name that is neither a
// path nor "@name".
TEST_F(ServiceNotifierTest, RefusesWhatItCannotReach)
{
    struct Case
    {
        std::string name;
        std::string because;
    };
    const std::string longPath = pathOfLength(PathRoom + 1);
    const std::string longAbstract = abstractName(PathRoom + 1);
    for (const Case& c :
         {Case{longPath, "more than the 108 a socket address holds"},
          Case{longAbstract, "more than the 108 a socket address holds"},
          Case{pathOfLength(4000), "more than the 108 a socket address holds"},
          Case{"run/notify", "is neither a path nor \"@name\""}, Case{"@", "names no socket"}}) {
        SCOPED_TRACE(c.name);
        const BoundSocket truncated(c.name.substr(0, PathRoom));
        qputenv("NOTIFY_SOCKET", QByteArray::fromStdString(c.name));
        const ServiceNotifier notifier;
        EXPECT_FALSE(notifier.enabled());
        EXPECT_NE(notifier.problem().toStdString().find(c.because), std::string::npos)
            << notifier.problem().toStdString();
        notifier.notify("READY=1");
        if (truncated.bound()) {
            EXPECT_EQ(truncated.pending(), "");
        }
    }
}

// Without the variable there is nothing to say and nothing to send.
TEST_F(ServiceNotifierTest, QuietWithoutAServiceManager)
{
    qunsetenv("NOTIFY_SOCKET");
    const ServiceNotifier notifier;
    EXPECT_FALSE(notifier.enabled());
    EXPECT_TRUE(notifier.problem().isEmpty());
    notifier.notify("READY=1");
}

} // namespace
