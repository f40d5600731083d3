// The send step's plain parts: the e-mail test, the text and form fields as sent, the answer
// rule, and the post itself against real servers on loopback.
#include "feedback/FeedbackSend.h"
#include "feedback/FeedbackSendDetail.h"
#include "net/NetTestSupport.h"
#include "net/RawTcpServer.h"
#include "net/RefusingPort.h"
#include "net/SplitPortService.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>

#include <chrono>

using namespace Qt::Literals::StringLiterals;
using ::testing::HasSubstr;

namespace {

TEST(IsValidEmailTest, WholeTextMatchesThePattern)
{
    struct Case
    {
        QString address;
        bool valid;
    };
    const Case cases[] = {
        // Dots and a plus before the "@", a hyphen and several dots after it.
        {u"john.q.public+news@mail-relay.example.co.uk"_s, true},
        {u"a@b.c"_s, true},
        {u"Under_score-9@X9.Z0"_s, true},
        // The tail after the first dot may hold hyphens and further dots anywhere but at its end.
        {u"a@b.-c"_s, true},
        {u"a@b..c"_s, true},
        {u"a@-.c"_s, true},
        {u"john@example"_s, false},      // no dot after the "@"
        {u"john@.example.com"_s, false}, // the dot straight after the "@"
        {u"john@example.com."_s, false}, // ends in a dot
        {u"john@example.c-"_s, false},   // ends in a hyphen
        {u"john doe@example.com"_s, false},
        {u"john@exam ple.com"_s, false},
        {u"jöhn@example.com"_s, false}, // a letter outside ASCII
        {u"john@exämple.com"_s, false},
        {u"john@exa_mple.com"_s, false}, // "_" only before the "@"
        {u"john@@example.com"_s, false},
        {u"@example.com"_s, false},
        {u"john@"_s, false},
        {u"john.example.com"_s, false},
        {u" a@b.c"_s, false}, // the caller trims
        {u""_s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidEmail(c.address), c.valid) << c.address.toStdString();
}

TEST(FeedbackFormLinesTest, FieldsInOrderWithTheTextAsSent)
{
    struct Case
    {
        const char* what;
        FeedbackChoice choice;
        QString text;
        QString email;
        QStringList lines;
    };
    const QString app = u"appname=ZUNBRIK - Tocsinel"_s;
    const QString version = u"version=5.0"_s;
    const Case cases[] = {
        {"dislike, one line, no address", FeedbackChoice::Dislike, u"  Too loud.\n"_s, u""_s,
         {u"cmd=feedback"_s, app, version, u"feedback=I dislike it!\rToo loud."_s}},
        {"like, lines and blank lines around, address with blanks", FeedbackChoice::Like,
         u"\n\t first\nsecond \n\n"_s, u"  me@example.com \t"_s,
         {u"cmd=feedback"_s, app, version, u"feedback=I like it!\rfirst\r\nsecond"_s,
          u"email=me@example.com"_s}},
        {"no choice, every kind of line break", FeedbackChoice::None,
         u"a\r\nb\rc\nd\u2029e\u2028f\r\n\ng"_s, u" "_s,
         {u"cmd=feedback"_s, app, version, u"feedback=a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n\r\ng"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(feedbackFormLines(c.choice, c.text, c.email, u"ZUNBRIK - Tocsinel"_s, u"5.0"_s),
                  c.lines);
    }
}

TEST(FeedbackAnswerTest, OnlyOkAfterTrimmingIsAccepted)
{
    struct Case
    {
        QString answer;
        bool accepted;
    };
    const Case cases[] = {
        {u"OK"_s, true},          {u"OK\r\n"_s, true},       {u" OK "_s, true},
        {u"\r\n\tOK\n\n"_s, true}, {u"ok"_s, false},          {u"Ok"_s, false},
        {u"OK\r\nsecond"_s, false}, {u"OK."_s, false},        {u"O K"_s, false},
        {u""_s, false},           {u"<html>OK</html>"_s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAcceptedAnswer(c.answer), c.accepted) << c.answer.toStdString();
}

// Over TLS the body is the answer whatever the status, and the request asks to close the
// connection; over plain HTTP an error status fails the post. The form goes URL-encoded from
// UTF-8, and the answer is decoded by the charset it names.
TEST(FeedbackPostFormTest, SecureAndPlainRoutes)
{
    const auto answer = [](int status, const char* body, const char* type) {
        return [=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, type);
        };
    };
    LoopbackHttpServer secure(answer(500, "OK", "text/plain"), LoopbackHttpServer::Scheme::Https);
    const QStringList fields{u"cmd=feedback"_s, u"feedback=I like it!\rÇok güzel\r\nx&y=z"_s};
    EXPECT_EQ(feedbackPostFormTrusting(secure.url(u"/php/feedback.php"_s), fields,
                                       LoopbackHttpServer::testAuthorityFile()),
              u"OK"_s);
    ASSERT_EQ(secure.requests().size(), 1u);
    const LoopbackHttpServer::Request request = secure.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/php/feedback.php");
    EXPECT_EQ(request.body, "cmd=feedback&feedback=I%20like%20it%21%0D%C3%87ok%20g%C3%BCzel%0D%0Ax"
                            "%26y%3Dz");
    EXPECT_THAT(request.headers, ::testing::Contains(::testing::Pair("Connection", "close")));

    LoopbackHttpServer plainError(answer(500, "OK", "text/plain"));
    const RequestFailure failure =
        failureOf([&] { postFeedbackForm(plainError.url(u"/php/feedback.php"_s), fields); });
    EXPECT_TRUE(failure.failed);
    EXPECT_THAT(failure.message.toStdString(), HasSubstr("HTTP 500"));

    LoopbackHttpServer latin1(answer(200, "OK \xE7\r\n", "text/plain; charset=ISO-8859-1"));
    EXPECT_EQ(postFeedbackForm(latin1.url(u"/php/feedback.php"_s), fields), u"OK ç\r\n"_s);
}

// The secure post comes first; its answer is taken as it is. Only when it fails does the plain
// post follow, and when that fails too the answer is empty.
TEST(FeedbackPostFormTest, SecureFirstThenPlainThenEmpty)
{
    const auto ok = [](const httplib::Request&, httplib::Response& response) {
        response.set_content("OK", "text/plain");
    };
    const QStringList fields{u"cmd=feedback"_s};

    LoopbackHttpServer secure(ok, LoopbackHttpServer::Scheme::Https);
    EXPECT_EQ(postFeedbackTrusting(secure.hostAndPort(), fields,
                                   LoopbackHttpServer::testAuthorityFile()),
              u"OK"_s);
    EXPECT_EQ(secure.requests().size(), 1u);

    // The test's authority is not among the system's: the secure post fails its handshake.
    LoopbackHttpServer untrusted(ok, LoopbackHttpServer::Scheme::Https);
    EXPECT_EQ(postFeedback(untrusted.hostAndPort(), fields), QString());
    EXPECT_TRUE(untrusted.requests().empty());

    LoopbackHttpServer plain(ok);
    EXPECT_EQ(postFeedback(plain.hostAndPort(), fields), u"OK"_s);
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(plain.requests()[0].target, "/php/feedback.php");

    const RefusingPort refusing;
    EXPECT_EQ(postFeedback(refusing.hostAndPort(), fields), QString());
}

// With each scheme on a port of its own, as the service is deployed: the feedback goes in plain
// text only when the https port refused; a certificate that is not trusted makes the send fail
// (an empty answer), and the plain port never sees the text.
TEST(FeedbackPostFormTest, PlainOnlyWhenTheSecurePortRefused)
{
    struct Case
    {
        const char* what;
        SplitPortService::SecurePort secure;
        QString answer;
        std::size_t plainRequests;
    };
    const Case cases[] = {
        {"secure port refuses", SplitPortService::SecurePort::Refused, u"OK"_s, 1},
        {"certificate not trusted", SplitPortService::SecurePort::UntrustedCertificate, QString(),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitPortService service(c.secure, [](const httplib::Request&, httplib::Response& r) {
            r.set_content("OK", "text/plain");
        });
        if (!service.failure().isEmpty())
            GTEST_SKIP() << "no service in a namespace of its own: "
                         << service.failure().toStdString();
        EXPECT_EQ(postFeedback(service.host(), {u"cmd=feedback"_s, u"feedback=private"_s}),
                  c.answer);
        EXPECT_EQ(service.plainRequests().size(), c.plainRequests);
        EXPECT_TRUE(service.secureRequests().empty());
    }
}

// A service that takes the connection and never answers ends the post with a time-out of its
// own, whatever the user's connection time-out; the bound here only says it does not hang.
TEST(FeedbackPostFormTest, SilentServiceTimesOut)
{
    RawTcpServer silent(RawTcpServer::silent());
    const RequestFailure failure =
        failureOf([&] { postFeedbackForm(silent.url(u"/php/feedback.php"_s), {u"a=b"_s}); });
    EXPECT_TRUE(failure.failed);
    EXPECT_THAT(failure.message.toStdString(), HasSubstr("timed out"));
    EXPECT_LT(failure.elapsed, std::chrono::seconds(20));
}

} // namespace
