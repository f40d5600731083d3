/*
 * Tests postForm and postFormTrusting against loopback servers: how form lines are URL-encoded,
 * how the answer is decoded by charset, and how status codes are treated on the plain and the TLS
 * route. They also cover certificate checking and which schemes are accepted. Each test builds a
 * LoopbackHttpServer with a fixed answer, sends a form and inspects the requests it recorded.
 * failureOf turns a thrown WebRequestError into a message to match.
 */
#include "net/NetTestSupport.h"
#include "net/WebRequests.h"
#include "net/WebRequestsDetail.h"
#include "support/LoopbackHttpServer.h"

#include <gmock/gmock.h>

using namespace Qt::Literals::StringLiterals;
using ::testing::StartsWith;

namespace {

// The time-out is passed as text, the form the request functions take.
const QString Timeout = u"5"_s;

// Answers every request with a fixed status, body and content type.
LoopbackHttpServer::Handler answering(int status, std::string body,
                                      std::string contentType = "text/plain")
{
    // Captures by value, so the handler keeps its own status, body and type after this function
    // returns.
    return [=](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, contentType.c_str());
    };
}

// headers is a multimap, and find returns the first match. A missing header shows up as "(none)"
// in a failed expectation.
std::string headerOf(const LoopbackHttpServer::Request& request, const char* name)
{
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string("(none)") : found->second;
}

TEST(PostFormTest, SendsTheFormLinesUrlEncodedFromUtf8)
{
    struct Case
    {
        QStringList lines;
        std::string body;
    };
    // Each line is split at its first "=", and name and value are encoded separately. For example,
    // "x y=1&2" gives "x%20y" and "1%262". An empty list gives an empty body.
    const Case cases[] = {
        {{u"problem=ac"_s}, "problem=ac"},
        {{u"message=> Ping ALARM!"_s, u"problem=ping"_s},
         "message=%3E%20Ping%20ALARM%21&problem=ping"},
        // Split at the first "=" only; "&" and "=" inside a value cannot break the form apart.
        {{u"a=b=c"_s, u"x y=1&2"_s}, "a=b%3Dc&x%20y=1%262"},
        {{u"message=\u00e9\u20ac\r\n"_s}, "message=%C3%A9%E2%82%AC%0D%0A"},
        {{}, ""},
    };
    // One server serves every case. Requests accumulate, so back() is the case just sent.
    LoopbackHttpServer server(answering(200, "OK"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(postForm(server.url(u"/alarm.php"_s), c.lines, Timeout), u"OK"_s);
        const LoopbackHttpServer::Request request = server.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/alarm.php");
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(headerOf(request, "Content-Type"), "application/x-www-form-urlencoded");
        // The length counts encoded bytes, for example 10 for "problem=ac".
        EXPECT_EQ(headerOf(request, "Content-Length"), std::to_string(c.body.size()));
    }
}

TEST(PostFormTest, ConsoleTextArrivesIntactAtAFormReader)
{
    // Non-ASCII letters, a degree sign, a dash, a four-byte emoji, CRLF and the form's own
    // characters "+", "%", "&" and "=" must all survive encoding and server-side decoding.
    const QString consoleText =
        u"01.02.2025 10:00:01> 10.0.0.5 Status: Connection Error\r\n"
        "01.02.2025 10:00:02> Sıcaklık: 24,5 °C — Größe 😀 + 100% & more=yes\r\n"
        "01.02.2025 10:00:03> Air Conditioner ALARM!\r\n"_s;
    LoopbackHttpServer server(answering(200, "OK"));
    postForm(server.url(u"/script.php"_s), {u"message="_s + consoleText, u"problem=ac"_s}, Timeout);

    const LoopbackHttpServer::Request request = server.requests().at(0);
    // The server parses params from the body. A single "message" entry shows that the "&" and "="
    // in the text did not split the form.
    ASSERT_EQ(request.params.count("message"), 1u);
    EXPECT_EQ(QString::fromStdString(request.params.find("message")->second), consoleText);
    EXPECT_EQ(request.params.find("problem")->second, "ac");
}

TEST(PostFormTest, DecodesTheAnswerByItsCharset)
{
    struct Case
    {
        std::string contentType;
        std::string body;
        QString answer;
    };
    // ISO-8859-1 byte E9 decodes to é, and a quoted charset is accepted. A missing or unknown
    // charset falls back to UTF-8. An empty body gives a null QString.
    const Case cases[] = {
        {"text/plain; charset=ISO-8859-1", "\xE9t\xE9", u"été"_s},
        {"text/html; charset=\"utf-8\"", "\xC3\xA9t\xC3\xA9", u"été"_s},
        {"text/plain", "\xC3\xA9t\xC3\xA9", u"été"_s},
        {"text/plain; charset=no-such-charset", "\xC3\xA9t\xC3\xA9", u"été"_s},
        // The answer comes back untrimmed: callers compare it with "OK" exactly.
        {"text/plain", "OK\r\n", u"OK\r\n"_s},
        {"text/plain", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType + " " + c.body);
        // A fresh server per case, since each case answers with its own content type.
        LoopbackHttpServer server(answering(200, c.body, c.contentType));
        EXPECT_EQ(postForm(server.url(), {}, Timeout), c.answer);
    }
}

TEST(PostFormTest, PlainHttpFailsOnAnErrorStatus)
{
    struct Case
    {
        int status;
        bool fails;
    };
    // 399 is the highest status accepted and 400 the lowest that fails. A 302 comes back as the
    // answer.
    const Case cases[] = {{200, false}, {302, false}, {399, false},
                          {400, true},  {404, true},  {500, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        LoopbackHttpServer server(answering(c.status, "error"));
        QString answer;
        const RequestFailure failure =
            failureOf([&] { answer = postForm(server.url(), {u"problem=ping"_s}, Timeout); });
        EXPECT_EQ(failure.failed, c.fails);
        if (c.fails)
            EXPECT_EQ(failure.message, u"HTTP %1"_s.arg(c.status));
        else
            EXPECT_EQ(answer, u"error"_s); // answered, and a redirect is not followed
    }
}

// The TLS route, against a loopback HTTPS server whose certificate the test's own authority
// signed: the address goes out as written, "Connection: close" is sent, and the body comes
// back whatever the status.
TEST(PostFormTest, TlsRouteReturnsTheBodyWhateverTheStatus)
{
    for (const int status : {200, 404, 500}) {
        SCOPED_TRACE(status);
        LoopbackHttpServer server(answering(status, "error"), LoopbackHttpServer::Scheme::Https);
        // The mixed-case scheme, path and query must reach the server unchanged.
        const QString url = u"HTTPS://"_s + server.hostAndPort() + u"/Php/Alarm_Save.PHP?Id=Ab"_s;
        // The test authority file lets the handshake succeed against the test certificate.
        EXPECT_EQ(postFormTrusting(url, {u"message=x"_s}, Timeout,
                                   LoopbackHttpServer::testAuthorityFile()),
                  u"error"_s);
        const LoopbackHttpServer::Request request = server.requests().at(0);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/Php/Alarm_Save.PHP?Id=Ab");
        EXPECT_EQ(request.body, "message=x");
        EXPECT_EQ(headerOf(request, "Connection"), "close");
    }
}

TEST(PostFormTest, TlsRouteChecksTheCertificate)
{
    // Signed by the test authority, which the system's store does not know.
    LoopbackHttpServer server(answering(200, "OK"), LoopbackHttpServer::Scheme::Https);
    // postForm is given no authority file here, so the handshake fails before any request reaches
    // the server.
    const RequestFailure failure = failureOf([&] { postForm(server.url(), {}, Timeout); });
    EXPECT_TRUE(failure.failed);
    EXPECT_THAT(failure.message.toStdString(), StartsWith("TLS failure"));
    EXPECT_TRUE(server.requests().empty());
}

TEST(PostFormTest, SchemeInCapitalsTakesTheTlsRoute)
{
    // A plain server cannot speak TLS: the attempt fails in the handshake, and no form arrives.
    LoopbackHttpServer server(answering(200, "OK"));
    // Every casing of the scheme takes the TLS route, and a plain server cannot finish that
    // handshake.
    for (const QString& scheme : {u"HTTPS://"_s, u"Https://"_s, u"https://"_s}) {
        SCOPED_TRACE(scheme.toStdString());
        const RequestFailure failure = failureOf(
            [&] { postForm(scheme + server.hostAndPort() + u"/"_s, {u"a=b"_s}, Timeout); });
        EXPECT_TRUE(failure.failed);
        EXPECT_THAT(failure.message.toStdString(), StartsWith("TLS failure"));
    }
    // Checked after the loop, so none of the three attempts reached the handler.
    EXPECT_TRUE(server.requests().empty());
}

TEST(PostFormTest, OnlyHttpAndHttpsAreSpoken)
{
    // These schemes are rejected, and the message starts with "unusable address".
    for (const QString& url : {u"file:///etc/hostname"_s, u"ftp://127.0.0.1/"_s}) {
        SCOPED_TRACE(url.toStdString());
        const RequestFailure failure = failureOf([&] { postForm(url, {}, Timeout); });
        EXPECT_TRUE(failure.failed);
        EXPECT_THAT(failure.message.toStdString(), StartsWith("unusable address"));
    }
}

} // namespace
