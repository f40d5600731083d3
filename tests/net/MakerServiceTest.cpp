#include "net/MakerService.h"
#include "net/NetTestSupport.h"
#include "net/RawTcpServer.h"
#include "net/RefusingPort.h"
#include "net/SplitPortService.h"
#include "support/LoopbackHttpServer.h"

#include <gmock/gmock.h>

#include <sys/socket.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(MakerServiceTest, AddressesOnTheOneServiceHost)
{
    struct Case
    {
        QString scheme;
        QString host;
        QString path;
        QString url;
    };
    const Case cases[] = {
        {u"https"_s, DefaultServiceHost, AlarmIdPath,
         u"https://www.zunbrik.com/php/alarm_id.php"_s},
        {u"http"_s, DefaultServiceHost, AlarmSavePath,
         u"http://www.zunbrik.com/php/alarm_save.php"_s},
        {u"https://"_s, DefaultServiceHost, FeedbackPath,
         u"https://www.zunbrik.com/php/feedback.php"_s},
        {u"http"_s, u"127.0.0.1:8080"_s, u"/"_s, u"http://127.0.0.1:8080/"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(serviceUrl(c.scheme, c.host, c.path), c.url);
}

// The https attempt reaches a plain server and fails in the handshake; the same form then goes
// once over http, and its answer is the result.
TEST(MakerServiceTest, FallsBackToHttpWhenHttpsFails)
{
    LoopbackHttpServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content("OK", "text/plain");
    });
    EXPECT_EQ(postFormHttpsThenHttp(server.hostAndPort(), AlarmSavePath,
                                    {u"message=console text"_s}, u"2"_s),
              u"OK"_s);
    const std::vector<LoopbackHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/php/alarm_save.php");
    EXPECT_EQ(requests[0].body, "message=console%20text");
}

TEST(MakerServiceTest, EmptyFormAnswerComesBackAsItIs)
{
    LoopbackHttpServer server([](const httplib::Request&, httplib::Response& response) {
        response.set_content(" 42\r\n", "text/plain");
    });
    EXPECT_EQ(postFormHttpsThenHttp(server.hostAndPort(), AlarmIdPath, {}, u"2"_s), u" 42\r\n"_s);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "");
}

TEST(MakerServiceTest, FailsWhenBothSchemesFail)
{
    const RefusingPort refusing;
    LoopbackHttpServer broken([](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        response.set_content("error", "text/plain");
    });
    struct Case
    {
        QString host;
        QString timeout;
        std::string httpFailure;
    };
    const Case cases[] = {
        {refusing.hostAndPort(), u"2"_s, "http: connection refused"},
        {broken.hostAndPort(), u"2"_s, "http: HTTP 500"},
        {broken.hostAndPort(), u"x"_s, "http: invalid time-out setting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.httpFailure);
        const RequestFailure failure = failureOf(
            [&] { postFormHttpsThenHttp(c.host, FeedbackPath, {u"cmd=feedback"_s}, c.timeout); });
        EXPECT_TRUE(failure.failed);
        EXPECT_THAT(failure.message.toStdString(), HasSubstr(c.httpFailure));
    }
}

// Deployed as the service is, each scheme on a port of its own: an https port that refuses
// passes the form on to plain http; one whose certificate is not trusted ends the post there,
// reported as failed, and the plain port never sees the form.
TEST(MakerServiceTest, PlainHttpOnlyWhenNoTlsServerAnswered)
{
    struct Case
    {
        const char* what;
        SplitPortService::SecurePort secure;
        bool sentInPlain;
    };
    const Case cases[] = {
        {"https port refuses", SplitPortService::SecurePort::Refused, true},
        {"certificate not trusted", SplitPortService::SecurePort::UntrustedCertificate, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitPortService service(c.secure, [](const httplib::Request&, httplib::Response& r) {
            r.set_content("OK", "text/plain");
        });
        if (!service.failure().isEmpty())
            GTEST_SKIP() << "no service in a namespace of its own: "
                         << service.failure().toStdString();
        QString answer;
        const RequestFailure failure = failureOf([&] {
            answer = postFormHttpsThenHttp(service.host(), AlarmSavePath,
                                           {u"message=console text"_s}, u"2"_s);
        });
        EXPECT_TRUE(service.secureRequests().empty());
        if (c.sentInPlain) {
            EXPECT_FALSE(failure.failed) << failure.message.toStdString();
            EXPECT_EQ(answer, u"OK"_s);
            ASSERT_EQ(service.plainRequests().size(), 1u);
            EXPECT_EQ(service.plainRequests()[0].body, "message=console%20text");
        } else {
            EXPECT_TRUE(failure.failed);
            EXPECT_THAT(failure.message.toStdString(), HasSubstr("https: TLS failure"));
            EXPECT_THAT(failure.message.toStdString(), Not(HasSubstr("http: ")));
            EXPECT_TRUE(service.plainRequests().empty());
        }
    }
}

// A port that takes the connection and then fails the TLS handshake, by hanging up or by never
// answering, is not asked again in plain text: it sees the one connection only.
TEST(MakerServiceTest, NoPlainRetryAfterAFailedHandshake)
{
    struct Case
    {
        const char* what;
        RawTcpServer::Behaviour behaviour;
    };
    const Case cases[] = {
        {"hangs up", [](int socket, const std::atomic<bool>&) { ::shutdown(socket, SHUT_RDWR); }},
        {"never answers", RawTcpServer::silent()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawTcpServer server(c.behaviour);
        // "http://127.0.0.1:port/" without its scheme and path.
        const QString host = server.url().mid(7).chopped(1);
        const RequestFailure failure =
            failureOf([&] { postFormHttpsThenHttp(host, AlarmIdPath, {}, u"1"_s); });
        EXPECT_TRUE(failure.failed);
        EXPECT_THAT(failure.message.toStdString(), HasSubstr("not retried over http"));
        EXPECT_EQ(server.connectionCount(), 1);
    }
}

} // namespace
