/*
 * Tests a metrics HTTP server on loopback: which methods and paths it answers, how it rejects
 * malformed heads, keep-alive and pipelining, and that slow, idle, never-reading or endless-body
 * clients block neither scrapes, publish nor shutdown. Each test starts a server on port 0,
 * publishes snapshots, and talks to it through httplib clients, the raw test sockets of
 * HttpExchange.h, or plain POSIX sockets. Bodies are compared with formatMetrics of the same
 * snapshot after snapshotPart strips the process families. Checks that could hang go through
 * finishesWithin, which aborts the program instead.
 */
#include "HttpExchange.h"

#include "metrics/MetricsError.h"
#include "metrics/MetricsFormat.h"
#include "metrics/MetricsServer.h"

#include "support/QtPrinters.h"

#include <gmock/gmock.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

// One host that answered at position 1 and one unit; the keep-alive test finds the host's name in
// the host label of the answered line.
MetricsSnapshot snapshotWithHost(const QString& host)
{
    MetricsSnapshot s;
    s.version = QStringLiteral("5.0");
    s.hosts = {{host, true, 0.001, QString(), false, 1}};
    s.units = {{QStringLiteral("unit-1"), 22.5, true, false, QStringLiteral("Cooling")}};
    return s;
}

// A snapshot whose text is several megabytes, more than a socket's buffers hold.
MetricsSnapshot bigSnapshot()
{
    MetricsSnapshot s;
    // Each of the 1000 hosts has a 5000-character name, so the names alone come to five million
    // characters before any labels or other families.
    for (int i = 0; i < 1000; ++i)
        s.hosts.push_back(
            {QString(5000, QLatin1Char('a' + i % 26)), i % 2 == 0, 0.001 * i, QString(), false, 1});
    return s;
}

// A snapshot whose text is about a megabyte: far more than a client that does not read takes
// into its buffers, yet cheap to send to one that does.
MetricsSnapshot megabyteSnapshot()
{
    MetricsSnapshot s;
    // The appended index keeps every name distinct, even where the letter repeats (i and i + 26
    // share one).
    for (int i = 0; i < 100; ++i)
        s.hosts.push_back({QString(2000, QLatin1Char('a' + i % 26)) + QString::number(i), true,
                           0.001 * i, QString(), false, 1});
    return s;
}

// A client that asks for the metrics and never reads a byte of the answers: from "source" (an
// address of 127.0.0.0/8), with a small receive buffer, several requests at once. The socket,
// or -1 when it could not connect.
int neverReadingClient(const MetricsAddress& server, const char* source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Set before connect so that the connection's window is small and the server's writes back up
    // sooner.
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(server.port);
    // Takes the first four bytes of the server's address as the IPv4 destination, as loopback(0)
    // gives.
    std::memcpy(&remote.sin_addr, server.bytes.data(), 4);
    std::string requests;
    // Eight pipelined requests in one send leave the server with queued requests to answer while
    // the client reads nothing.
    for (int i = 0; i < 8; ++i)
        requests += "GET /metrics HTTP/1.1\r\nHost: stuck\r\n\r\n";
    // A failure at any step, a short send included, closes the socket and returns -1, so the
    // caller never gets a half-set-up descriptor.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 ||
        ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(requests.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Runs "work" on a thread of its own and waits up to "limit" for it: a check that something
// does not hang which fails instead of hanging the test program.
template <typename Work> bool finishesWithin(std::chrono::seconds limit, Work work)
{
    auto done = std::async(std::launch::async, std::move(work));
    const bool finished = done.wait_for(limit) == std::future_status::ready;
    if (!finished) {
        // A hung server must not leave the test program hanging in its destructor.
        std::fprintf(stderr, "still running after %lld s: the server hangs\n",
                     static_cast<long long>(limit.count()));
        std::abort();
    }
    // Only true can be returned here, since an unfinished run aborts; the result exists to be
    // wrapped in EXPECT_TRUE.
    return finished;
}

// A scrape's body without the process families the server adds (their figures change from
// one scrape to the next); the body as it is when they are missing.
std::string snapshotPart(const std::string& body)
{
    // When the marker is missing, find gives npos and substr(0, npos) keeps the whole body, so an
    // empty HEAD body stays empty.
    return body.substr(0, body.find("# HELP process_cpu_seconds_total "));
}

// With 5 s timeouts a stalled server yields an empty, false Result instead of a hang; callers
// assert on it.
httplib::Result scrape(const MetricsServer& server)
{
    httplib::Client client("127.0.0.1", server.address().port);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    return client.Get("/metrics");
}

class MetricsServerTest : public ::testing::Test
{
protected:
    // Port 0 lets the system choose a free port; address() reports the bound one, which every
    // helper connects to.
    MetricsServer server{MetricsAddress::loopback(0)};
};

} // namespace

TEST_F(MetricsServerTest, servesOnlyGetAndHeadOfMetrics)
{
    // The published snapshot and the one formatted for metricsBody are built alike, so a 200 body
    // must equal metricsBody.
    server.publish(snapshotWithHost(QStringLiteral("alpha")));
    const std::string metricsBody =
        formatMetrics(snapshotWithHost(QStringLiteral("alpha"))).toStdString();
    struct Case
    {
        std::string method;
        std::string target;
        int status;
        std::string body;
        std::string allow;
    };
    // Only the exact path /metrics matches, whatever the query string; other paths get 404 for any
    // method, and other methods on /metrics get 405 with an Allow of GET and HEAD.
    const Case cases[] = {
        {"GET", "/metrics", 200, metricsBody, ""},
        {"GET", "/metrics?name[]=x", 200, metricsBody, ""},
        {"HEAD", "/metrics", 200, "", ""},
        {"GET", "/", 404, "404 page not found\n", ""},
        {"GET", "/metrics/", 404, "404 page not found\n", ""},
        {"GET", "/metricsx", 404, "404 page not found\n", ""},
        {"POST", "/other", 404, "404 page not found\n", ""},
        {"POST", "/metrics", 405, "405 method not allowed\n", "GET, HEAD"},
        {"PUT", "/metrics", 405, "405 method not allowed\n", "GET, HEAD"},
        {"DELETE", "/metrics", 405, "405 method not allowed\n", "GET, HEAD"},
        {"OPTIONS", "/metrics", 405, "405 method not allowed\n", "GET, HEAD"},
        {"BREW", "/metrics", 405, "405 method not allowed\n", "GET, HEAD"},
    };
    for (const Case& c : cases) {
        const std::string what = c.method + " " + c.target;
        const HttpAnswer answer =
            httpExchange(server.address(), c.method + " " + c.target +
                                               " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(answer.status, c.status) << what;
        // 200 bodies are compared without the process families, whose figures change between
        // requests.
        EXPECT_EQ(c.status == 200 ? snapshotPart(answer.body) : answer.body, c.body) << what;
        EXPECT_EQ(answer.header("connection"), "close") << what;
        if (c.status == 200) {
            EXPECT_EQ(answer.header("content-type"), "text/plain; version=0.0.4; charset=utf-8")
                << what;
            if (c.method == "GET") {
                // The process families follow the snapshot's text directly, so what comes after
                // metricsBody must start with them.
                EXPECT_THAT(answer.body.substr(metricsBody.size()),
                            ::testing::StartsWith("# HELP process_cpu_seconds_total "))
                    << what;
                EXPECT_EQ(answer.header("content-length"), std::to_string(answer.body.size()))
                    << what;
            } else {
                // HEAD announces a length above the snapshot's text, because the process families
                // count; their changing figures rule out an exact value.
                EXPECT_GT(std::stoul(answer.header("content-length")), metricsBody.size()) << what;
            }
        }
        EXPECT_EQ(answer.header("allow"), c.allow) << what;
    }
}

TEST_F(MetricsServerTest, badHeadsGet400AndTheConnectionCloses)
{
    // Not a request line, an unknown HTTP version, a 9000-byte header line, and a 20000-byte head
    // that never ends.
    const std::string cases[] = {
        "HELLO\r\n\r\n",
        "GET /metrics HTTP/3\r\n\r\n",
        "GET /metrics HTTP/1.1\r\nX: " + std::string(9000, 'x') + "\r\n\r\n",
        "GET /metrics HTTP/1.1\r\n" + std::string(20000, 'y'),
    };
    for (const std::string& request : cases) {
        const HttpAnswer answer = httpExchange(server.address(), request);
        EXPECT_EQ(answer.status, 400) << request.substr(0, 40);
        EXPECT_EQ(answer.header("connection"), "close");
    }
}

TEST_F(MetricsServerTest, aKeptConnectionSeesEachPublishedSnapshot)
{
    httplib::Client client("127.0.0.1", server.address().port);
    // Keep-alive makes each Get reuse one connection, so the loop checks that a snapshot published
    // between two requests reaches that same connection.
    client.set_keep_alive(true);
    client.set_read_timeout(5);

    auto first = client.Get("/metrics");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    // Before any publish, the server serves the text of a default-constructed snapshot.
    EXPECT_EQ(snapshotPart(first->body), formatMetrics(MetricsSnapshot{}).toStdString());

    for (const char* host : {"first host", "second host"}) {
        server.publish(snapshotWithHost(QString::fromLatin1(host)));
        auto next = client.Get("/metrics");
        ASSERT_TRUE(next);
        EXPECT_THAT(next->body,
                    HasSubstr(std::string("tocsinel_host_answered{host=\"") + host +
                              "\",comment=\"\",watch_only=\"false\",position=\"1\"} 1\n"));
    }
}

TEST_F(MetricsServerTest, pipelinedRequestsAreAnsweredInOrder)
{
    TestSocket socket(server.address());
    // The 404 request comes first, and the last request's Connection: close ends the connection,
    // which lets readToEnd return.
    ASSERT_TRUE(socket.send("GET /nothing HTTP/1.1\r\n\r\nHEAD /metrics HTTP/1.1\r\n\r\n"
                            "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n"));
    const std::string raw = socket.readToEnd(10s);
    const std::size_t notFound = raw.find("HTTP/1.1 404 ");
    const std::size_t firstOk = raw.find("HTTP/1.1 200 ");
    // Searching from firstOk + 1 finds the GET's status line; HEAD sends no body, so what follows
    // belongs to the GET.
    const std::size_t secondOk = raw.find("HTTP/1.1 200 ", firstOk + 1);
    EXPECT_EQ(notFound, 0u);
    ASSERT_NE(firstOk, std::string::npos);
    ASSERT_NE(secondOk, std::string::npos);
    EXPECT_THAT(raw.substr(secondOk),
                HasSubstr("\r\n\r\n" + formatMetrics(MetricsSnapshot{}).toStdString() +
                          "# HELP process_cpu_seconds_total "));
}

TEST_F(MetricsServerTest, aClientSendingItsHeadByteByByteStallsNeitherScrapesNorPublish)
{
    std::atomic<bool> stop{false};
    std::atomic<int> bytesSent{0};
    // The head is 143 bytes at one every 200 ms, about 28.6 s, and never reaches its blank line;
    // stop ends the thread within one sleep.
    std::thread slow([&] {
        TestSocket socket(server.address());
        const std::string head =
            "GET /metrics HTTP/1.1\r\nHost: slow\r\nX-Slow: " + std::string(100, 's');
        for (char c : head) {
            if (stop || !socket.send(std::string(1, c)))
                return;
            ++bytesSent;
            std::this_thread::sleep_for(200ms);
        }
    });
    // Scraping starts only once the slow client is connected and has begun its head.
    while (bytesSent < 2)
        std::this_thread::sleep_for(10ms);

    for (int i = 0; i < 5; ++i) {
        // Generous bounds: a server busy with the slow client would miss them by far.
        EXPECT_TRUE(
            finishesWithin(5s, [&] { server.publish(snapshotWithHost(QString::number(i))); }));
        auto answer = scrape(server);
        ASSERT_TRUE(answer) << "scrape " << i << " got no answer while a client was sending slowly";
        EXPECT_EQ(answer->status, 200);
        // Each scrape must see the snapshot published just before it, whose host is named by i.
        EXPECT_THAT(answer->body, HasSubstr("{host=\"" + std::to_string(i) + "\","));
    }
    stop = true;
    slow.join();
}

TEST_F(MetricsServerTest, manyIdleConnectionsDoNotKeepAScraperOut)
{
    std::vector<std::unique_ptr<TestSocket>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(std::make_unique<TestSocket>(server.address()));
        // For i = 0, 10, …, 90: ten connections hold a partial request line.
        if (i % 10 == 0)
            idle.back()->send("GET /metr"); // some started a head and stopped
    }
    for (int i = 0; i < 3; ++i) {
        auto answer = scrape(server);
        ASSERT_TRUE(answer) << "scrape " << i;
        EXPECT_EQ(answer->status, 200);
    }
    // The oldest idle connections were closed to make room.
    EXPECT_TRUE(idle.front()->waitForClose(5s));
}

TEST_F(MetricsServerTest, aBodyThatNeverEndsIsNotReadAndTheAnswerStillComes)
{
    // An announced body of 100 GB and a chunked body; in both the sender keeps writing until stop
    // or a failed send.
    const std::string heads[] = {
        "POST /metrics HTTP/1.1\r\nContent-Length: 100000000000\r\n\r\n",
        "GET /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
    };
    for (const std::string& head : heads) {
        TestSocket socket(server.address());
        ASSERT_TRUE(socket.send(head));
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            const std::string chunk(16384, 'b');
            while (!stop && socket.send(chunk)) {
            }
        });
        // The answer is read while the body is still being sent; once the server closes, the
        // sender's send fails or stop ends it.
        const HttpAnswer answer = parseHttpAnswer(socket.readToEnd(10s));
        stop = true;
        sender.join();
        EXPECT_EQ(answer.status, head.starts_with("POST") ? 405 : 200) << head;
        EXPECT_EQ(answer.header("connection"), "close") << head;
        // A fresh scrape afterwards shows the server was not left stuck on the endless body.
        auto other = scrape(server);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 200);
    }
}

// 64 clients that ask and never read (half of them from the scraper's own address, the rest
// from four others) fill their buffers and leave the server with answers it cannot deliver;
// pushed out, each comes back a few times. A scraper beside them gets every answer, whole.
TEST(MetricsServer, clientsThatNeverReadCannotKeepAScraperOut)
{
    // A server of its own, so that the megabyte snapshot is published before any client connects.
    MetricsServer server(MetricsAddress::loopback(0));
    const MetricsSnapshot snapshot = megabyteSnapshot();
    const std::string expected = formatMetrics(snapshot).toStdString();
    server.publish(snapshot);

    constexpr int kClients = 64;
    const char* const otherSources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::atomic<int> comebacks{0};
    std::atomic<int> beingAnswered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        const char* source = i % 2 == 0 ? "127.0.0.1" : otherSources[i / 2 % 4];
        clients.emplace_back([&, source] {
            int fd = neverReadingClient(server.address(), source);
            ++started;
            // Each client comes back at most three times; after that fd stays -1 and the thread
            // only sleeps until stop.
            int left = 3;
            bool answered = false;
            while (!stop) {
                if (fd < 0) {
                    std::this_thread::sleep_for(50ms);
                    continue;
                }
                int waiting = 0;
                // Bytes waiting mean the server has started an answer; the flag outlives
                // reconnects, so each thread counts once.
                if (!answered && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) {
                    answered = true;
                    ++beingAnswered;
                }
                // POLLRDHUP reports the peer's close, and errors or hang-ups are reported even
                // unasked; any event counts as being pushed out.
                pollfd p{fd, POLLRDHUP, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                // Pushed out (the server closes on unread requests: a reset): come back.
                ::close(fd);
                fd = -1;
                if (left-- > 0) {
                    fd = neverReadingClient(server.address(), source);
                    ++comebacks;
                }
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    for (int waited = 0; started < kClients && waited < 3000; ++waited)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(started, kClients);
    // The scrapes begin once the server holds answers for as many clients as it keeps.
    for (int waited = 0; beingAnswered < 32 && waited < 3000; ++waited)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(beingAnswered, 32);

    constexpr int kScrapes = 40;
    int whole = 0;
    // Forty scrapes in turn, each on a new connection with 10 s timeouts; a scrape counts only if
    // its body, process part removed, equals the published text.
    for (int i = 0; i < kScrapes; ++i) {
        httplib::Client client("127.0.0.1", server.address().port);
        client.set_connection_timeout(10);
        client.set_read_timeout(10);
        const auto answer = client.Get("/metrics");
        if (answer && answer->status == 200 && snapshotPart(answer->body) == expected)
            ++whole;
        else
            ADD_FAILURE() << "scrape " << i << " failed: "
                          << (answer ? std::to_string(answer->status)
                                     : httplib::to_string(answer.error()));
    }
    stop = true;
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(whole, kScrapes);
    // The stuck clients were there to the end: pushed out, they came back.
    EXPECT_GT(comebacks, 0);
}

TEST(MetricsServer, stopsPromptlyWithStuckClients)
{
    // Held by pointer so that reset() destroys the server inside finishesWithin.
    std::unique_ptr<MetricsServer> server =
        std::make_unique<MetricsServer>(MetricsAddress::loopback(0));
    server->publish(bigSnapshot());
    TestSocket halfHead(server->address());
    // The head lacks its final blank line, so the server keeps waiting for more.
    ASSERT_TRUE(halfHead.send("GET /metrics HTTP/1.1\r\nHost: stuck\r\n"));
    // A client that asks for megabytes and never reads them: the server is left writing.
    TestSocket neverReads(server->address());
    int small = 4096;
    ::setsockopt(neverReads.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(neverReads.send("GET /metrics HTTP/1.1\r\n\r\n"));
    // Wait until the answer has filled what the client takes (failing, not hanging, without it).
    timeval limit{10, 0};
    ::setsockopt(neverReads.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte = 0;
    // MSG_PEEK blocks up to the 10 s receive timeout until a byte arrives, without taking it, so
    // the buffer stays full.
    ASSERT_EQ(::recv(neverReads.fd(), &byte, 1, MSG_PEEK), 1);

    // Destruction must end within 5 s with one client mid-head and one unread answer pending, and
    // the half-head client must see its connection close.
    EXPECT_TRUE(finishesWithin(5s, [&] { server.reset(); }));
    EXPECT_TRUE(halfHead.waitForClose(5s));
}

TEST(MetricsServer, anAddressInUseGivesItsConsoleLine)
{
    // The second server on the same address must throw from its constructor; reaching the next
    // line means it listened.
    MetricsServer first(MetricsAddress::loopback(0));
    const MetricsAddress taken = first.address();
    try {
        MetricsServer second(taken);
        ADD_FAILURE() << "a second server listened on " << taken.text().toStdString();
    } catch (const MetricsError& e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Metrics not served: 127.0.0.1:%1 is already in use by another program")
                .arg(taken.port));
    }
    // The first one still serves.
    auto answer = scrape(first);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST(MetricsServer, settingsTextStartsTheEndpointOrLeavesItOff)
{
    // Empty and blank texts leave the endpoint off (nullptr); text that cannot be parsed throws.
    EXPECT_EQ(MetricsServer::fromSettingsText(QString()), nullptr);
    EXPECT_EQ(MetricsServer::fromSettingsText(QStringLiteral("  ")), nullptr);
    EXPECT_THROW(MetricsServer::fromSettingsText(QStringLiteral("nonsense")), MetricsError);

    // Find a free port, then listen there by text as a user would write it.
    quint16 port = 0;
    {
        // The probe closes at the end of the block, freeing its port for the server built from
        // text.
        MetricsServer probe(MetricsAddress::loopback(0));
        port = probe.address().port;
    }
    const auto server = MetricsServer::fromSettingsText(QString::number(port));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->url(), QStringLiteral("http://127.0.0.1:%1/metrics").arg(port));
    EXPECT_EQ(scrape(*server)->status, 200);
}

TEST(MetricsServer, servesOnIpv6Loopback)
{
    // Binding a socket to ::1 with port 0 tells whether the machine has an IPv6 loopback address;
    // without it the test is skipped.
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_loopback;
    const bool haveIpv6 =
        probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
    if (probe >= 0)
        ::close(probe);
    if (!haveIpv6)
        GTEST_SKIP() << "this machine has no IPv6 loopback address";

    // The bracketed text yields the IPv6 loopback address; port 0 then lets the system choose the
    // port.
    MetricsAddress address = parseMetricsAddress(QStringLiteral("[::1]:1"));
    address.port = 0;
    MetricsServer server(address);
    EXPECT_TRUE(server.url().startsWith(QStringLiteral("http://[::1]:")));
    // An HTTP/1.0 request without a Host header still gets the default snapshot's text.
    const HttpAnswer answer = httpExchange(server.address(), "GET /metrics HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(snapshotPart(answer.body), formatMetrics(MetricsSnapshot{}).toStdString());
}
