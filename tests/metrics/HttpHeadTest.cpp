/*
 * Checks HttpHeadParser::parse on a table of raw request heads, each expected to be read as
 * complete, incomplete or bad. For complete ones it also checks the method, path, keep-alive and
 * body flags, and the byte length the head took.
 */
#include "metrics/HttpHead.h"

#include <gmock/gmock.h>

using Result = HttpHeadParser::Result;

TEST(HttpHead, headsAreReadAsCompleteIncompleteOrBad)
{
    struct Case
    {
        std::string data;
        Result result;
        std::string method;
        std::string path;
        bool keepAlive;
        bool hasBody;
    };
    // One header value of exactly kHttpHeadLimit bytes pushes the head over the limit, which must
    // be Bad whether or not the head has ended yet.
    const std::string big(kHttpHeadLimit, 'x');
    // Complete cases show that the query is cut from the path and HTTP/1.0 defaults to closing.
    // HTTP/1.1 keeps alive unless a Connection token list holds close. A leading empty line and
    // bare LF line ends are accepted, and Content-Length 000 means no body. Bad cases cover a
    // missing or unknown version, an empty path, a bad method character, a line without a colon, a
    // folded line, and a negative or overflowing length.
    const Case cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n", Result::Complete, "GET", "/metrics", true,
         false},
        {"GET /metrics?x=1&y HTTP/1.1\r\n\r\n", Result::Complete, "GET", "/metrics", true, false},
        {"HEAD /metrics HTTP/1.0\r\n\r\n", Result::Complete, "HEAD", "/metrics", false, false},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", Result::Complete, "GET", "/", true,
         false},
        {"GET / HTTP/1.1\r\nconnection: TE, close\r\n\r\n", Result::Complete, "GET", "/", false,
         false},
        {"\r\nGET / HTTP/1.1\n\n", Result::Complete, "GET", "/", true, false},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", Result::Complete, "POST",
         "/metrics", true, true},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 000\r\n\r\n", Result::Complete, "POST",
         "/metrics", true, false},
        {"PUT /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Result::Complete, "PUT", "/x",
         true, true},
        {"GET /metrics HTTP/1.1\r\nHost: a\r\n", Result::Incomplete, "", "", false, false},
        {"GET /metr", Result::Incomplete, "", "", false, false},
        {"", Result::Incomplete, "", "", false, false},
        {"GET /metrics HTTP/1.1\r\nX: " + big + "\r\n\r\n", Result::Bad, "", "", false, false},
        {"GET /metrics HTTP/1.1\r\nX: " + big, Result::Bad, "", "", false, false},
        {"GET /metrics\r\n\r\n", Result::Bad, "", "", false, false},
        {"GET /metrics HTTP/2.0\r\n\r\n", Result::Bad, "", "", false, false},
        {"GET  HTTP/1.1\r\n\r\n", Result::Bad, "", "", false, false},
        {"G(T / HTTP/1.1\r\n\r\n", Result::Bad, "", "", false, false},
        {"GET / HTTP/1.1\r\nno colon\r\n\r\n", Result::Bad, "", "", false, false},
        {"GET / HTTP/1.1\r\n folded: x\r\n\r\n", Result::Bad, "", "", false, false},
        {"GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Result::Bad, "", "", false, false},
        {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", Result::Bad, "", "",
         false, false},
    };
    for (const Case& c : cases) {
        HttpHead head;
        std::size_t length = 0;
        // Failure messages show only the first 60 characters, since the oversized cases are longer
        // than kHttpHeadLimit.
        const std::string shown = c.data.substr(0, 60);
        // ASSERT stops at the first case read wrongly, so the field checks below run only on heads
        // read as complete.
        ASSERT_EQ(HttpHeadParser::parse(c.data, head, length), c.result) << shown;
        if (c.result != Result::Complete)
            continue;
        EXPECT_EQ(head.method, c.method) << shown;
        EXPECT_EQ(head.path, c.path) << shown;
        EXPECT_EQ(head.keepAlive, c.keepAlive) << shown;
        EXPECT_EQ(head.hasBody, c.hasBody) << shown;
        // What follows the head's length is the body. Only the POST with Content-Length 5 has
        // bytes after its head; the chunked PUT sets the body flag but sends none.
        EXPECT_EQ(c.data.substr(length),
                  c.hasBody && c.method == "POST" && c.data.ends_with("hello") ? "hello" : "")
            << shown;
    }
}
