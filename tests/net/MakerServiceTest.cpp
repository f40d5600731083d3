#include "net/MakerService.h"
#include "net/NetTestSupport.h"
#include "net/RefusingPort.h"
#include "support/LoopbackHttpServer.h"

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::HasSubstr;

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

} // namespace
