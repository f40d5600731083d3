#include "net/NetTestSupport.h"
#include "net/RawTcpServer.h"
#include "net/RefusingPort.h"
#include "net/WebRequests.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using ::testing::StartsWith;

namespace {

// The two requests that carry a time-out, as one call shape.
struct Operation
{
    const char* name;
    std::function<void(const QString& url, const QString& timeout)> call;
};

std::vector<Operation> operations(const QTemporaryDir& folder)
{
    const QString file = folder.filePath(u"temp.txt"_s);
    return {
        {"PostForm",
         [](const QString& url, const QString& timeout) {
             postForm(url, {u"message=text"_s, u"problem=ping"_s}, timeout);
         }},
        {"downloadToFile", [file](const QString& url,
                                  const QString& timeout) { downloadToFile(url, file, timeout); }},
    };
}

class RequestTimeoutTest : public ::testing::Test
{
protected:
    QTemporaryDir m_folder;
};

TEST_F(RequestTimeoutTest, RefusedConnectionFailsAtOnce)
{
    const RefusingPort refusing;
    for (const Operation& operation : operations(m_folder)) {
        SCOPED_TRACE(operation.name);
        const RequestFailure failure = failureOf([&] { operation.call(refusing.url(), u"5"_s); });
        EXPECT_TRUE(failure.failed);
        EXPECT_THAT(failure.message.toStdString(), StartsWith("connection refused"));
        EXPECT_LT(failure.elapsed, 2500ms); // well before the 5-second time-out
    }
}

// A peer that accepts and stays silent, and one that sends part of a page and stalls, both fail
// after about the time-out (1 second here, also for settings of 0 and below).
TEST_F(RequestTimeoutTest, StalledPeerFailsAfterAboutTheTimeout)
{
    const RawTcpServer silent(RawTcpServer::silent());
    const RawTcpServer partial(RawTcpServer::sendThenStall(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n<html>"));
    const RawTcpServer headerOnly(RawTcpServer::sendThenStall("HTTP/1.1 200 OK\r\nServer: x"));
    struct Case
    {
        const char* peer;
        QString url;
        QString timeout;
    };
    const Case cases[] = {
        {"silent", silent.url(), u"1"_s},
        {"part of the body", partial.url(), u"1"_s},
        {"part of the head", headerOnly.url(), u"1"_s},
        {"silent, time-out 0", silent.url(), u"0"_s},
        {"silent, time-out -5", silent.url(), u"-5"_s},
    };
    for (const Operation& operation : operations(m_folder)) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(operation.name) + ", " + c.peer);
            const RequestFailure failure = failureOf([&] { operation.call(c.url, c.timeout); });
            EXPECT_TRUE(failure.failed);
            EXPECT_EQ(failure.message, u"timed out"_s);
            EXPECT_GE(failure.elapsed, 900ms);
            EXPECT_LT(failure.elapsed, 3000ms);
        }
    }
}

// The time-out bounds each wait for data, not the whole answer.
TEST_F(RequestTimeoutTest, SlowButSteadyAnswerSucceeds)
{
    const RawTcpServer drip(RawTcpServer::dripFeed(
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n", "abcde", 500ms));
    const QString file = m_folder.filePath(u"temp.txt"_s);
    EXPECT_TRUE(downloadToFile(drip.url(), file, u"1"_s)); // about 2.6 s in all
    QFile page(file);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_EQ(page.readAll(), "abcde");
}

// A peer that sends a byte now and then, each well within the time-out, cannot hold a request
// for ever: the request as a whole is bounded too, and fails like a time-out. (This drip would
// need more than ten minutes for its body.)
TEST_F(RequestTimeoutTest, DrippingPeerIsBoundedAsAWhole)
{
    const RawTcpServer drip(RawTcpServer::dripFeed(
        "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n",
        std::string(1000, 'd'), 800ms));
    for (const Operation& operation : operations(m_folder)) {
        SCOPED_TRACE(operation.name);
        const RequestFailure failure = failureOf([&] { operation.call(drip.url(), u"1"_s); });
        EXPECT_TRUE(failure.failed);
        EXPECT_EQ(failure.message, u"timed out"_s);
        EXPECT_LT(failure.elapsed, 60s);
    }
    EXPECT_FALSE(QFile::exists(m_folder.filePath(u"temp.txt"_s)));
}

// A device that streams without end fails the call instead of filling the memory.
TEST_F(RequestTimeoutTest, EndlessAnswerFailsAtTheCap)
{
    const RawTcpServer endlessBody(RawTcpServer::endless(
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(64 * 1024, 'x')));
    const RawTcpServer endlessChunks(
        RawTcpServer::endless("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                              "4000\r\n" + std::string(0x4000, 'y') + "\r\n"));
    const RawTcpServer endlessHead(RawTcpServer::endless(
        "HTTP/1.1 200 OK\r\n", "X-Filler: " + std::string(1000, 'z') + "\r\n"));
    const RawTcpServer hugeLength(
        RawTcpServer::sendThenStall("HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\nxyz"));
    for (const Operation& operation : operations(m_folder)) {
        for (const RawTcpServer* server :
             {&endlessBody, &endlessChunks, &endlessHead, &hugeLength}) {
            SCOPED_TRACE(std::string(operation.name) + " " + server->url().toStdString());
            const RequestFailure failure =
                failureOf([&] { operation.call(server->url(), u"5"_s); });
            EXPECT_TRUE(failure.failed);
            EXPECT_EQ(failure.message, u"response too large"_s);
        }
    }
}

// A time-out text that is not a whole number fails the call before any traffic.
TEST_F(RequestTimeoutTest, InvalidTimeoutTextFailsWithoutTraffic)
{
    const RawTcpServer server(RawTcpServer::silent());
    for (const Operation& operation : operations(m_folder)) {
        for (const QString& timeout : {QString(), u"abc"_s, u"1.5"_s, u"2s"_s, u"99999999999"_s}) {
            SCOPED_TRACE(std::string(operation.name) + " \"" + timeout.toStdString() + "\"");
            const RequestFailure failure =
                failureOf([&] { operation.call(server.url(), timeout); });
            EXPECT_TRUE(failure.failed);
            EXPECT_THAT(failure.message.toStdString(), StartsWith("invalid time-out setting"));
        }
    }
    // Connections are accepted in order: once the test's own probe is counted, any connection
    // made by the requests would have been counted before it.
    server.probe();
    ASSERT_TRUE(server.waitForConnections(1, 5s));
    EXPECT_EQ(server.connectionCount(), 1);
}

} // namespace
