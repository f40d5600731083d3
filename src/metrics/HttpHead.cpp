/*
 * Parses the head of an HTTP/1.0 or HTTP/1.1 request from bytes received so far. parse skips blank
 * lines before the request, finds the blank line that ends the head and rejects heads longer than
 * kHttpHeadLimit, then reads the request line and the header lines. It keeps only the method, the
 * path without its query, whether a body follows and whether the connection stays open, and
 * answers Complete with the bytes used, Incomplete when more data may finish the head, or Bad.
 */
#include "metrics/HttpHead.h"

#include <algorithm>
#include <cctype>

namespace {

// The bytes are cast to unsigned char because std::tolower is undefined for negative values other
// than EOF.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Trailing CR is dropped as well, for values taken from a line that ended in CR LF.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool isTokenChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Whether a comma-separated header value names "option" (Connection: close, keep-alive).
bool listHas(std::string_view value, std::string_view option)
{
    // For "keep-alive, Close" and option "close", the first item does not match and the trimmed
    // second one matches regardless of case.
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (equalsNoCase(trimmed(value.substr(0, comma)), option))
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// The end of the head: just past the blank line (CR LF or a bare LF), or npos.
std::size_t headEnd(std::string_view data)
{
    // For "GET / HTTP/1.1\r\n\r\n" the first LF is at 15, a CR follows at 16 and an LF at 17, so
    // the head ends at 18, the whole buffer; "a\n\n" ends at 3.
    for (std::size_t i = data.find('\n'); i != std::string_view::npos; i = data.find('\n', i + 1)) {
        std::size_t next = i + 1;
        if (next < data.size() && data[next] == '\r')
            ++next;
        if (next < data.size() && data[next] == '\n')
            return next + 1;
    }
    return std::string_view::npos;
}

// The request line is split at its first and last spaces: "GET /a?b=1 HTTP/1.1" gives method GET,
// target "/a?b=1" and path "/a". A line with one space, or with two spaces in a row, leaves no
// target or a target holding a space and is rejected.
bool parseRequestLine(std::string_view line, HttpHead& head, bool& http11)
{
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
        return false;
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (!isToken(method) || target.empty() || target.find(' ') != std::string_view::npos)
        return false;
    if (version == "HTTP/1.1")
        http11 = true;
    else if (version == "HTTP/1.0")
        http11 = false;
    else
        return false;
    head.method = method;
    head.path = target.substr(0, target.find('?'));
    return true;
}

} // namespace

HttpHeadParser::Result HttpHeadParser::parse(std::string_view data, HttpHead& head,
                                             std::size_t& length)
{
    // Empty lines before a request line are allowed (some clients send one after a body).
    std::size_t start = 0;
    while (start < data.size() && (data[start] == '\r' || data[start] == '\n'))
        ++start;
    // More blank lines than the head limit are rejected rather than waited on.
    if (start > kHttpHeadLimit)
        return Result::Bad;
    const std::size_t end = headEnd(data.substr(start));
    if (end == std::string_view::npos)
        return data.size() - start >= kHttpHeadLimit ? Result::Bad : Result::Incomplete;
    if (end > kHttpHeadLimit)
        return Result::Bad;

    // The head ends at its blank line, so the header loop below stops at that empty line before
    // running out of text.
    std::string_view rest = data.substr(start, end);
    const auto nextLine = [&rest] {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    };

    // Filled locally and moved into head only on success, so a Bad or Incomplete answer leaves the
    // caller's head untouched.
    HttpHead parsed;
    bool http11 = false;
    if (!parseRequestLine(nextLine(), parsed, http11))
        return Result::Bad;
    // Both are accumulated across repeated Connection headers.
    bool close = false;
    bool keepAlive = false;
    for (std::string_view line = nextLine(); !line.empty(); line = nextLine()) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return Result::Bad;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsNoCase(name, "Connection")) {
            close = close || listHas(value, "close");
            keepAlive = keepAlive || listHas(value, "keep-alive");
        } else if (equalsNoCase(name, "Content-Length")) {
            // The value is only checked as digits, at most 18 of them, and tested for being
            // non-zero: "000" means no body, "12" means one.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; })) {
                return Result::Bad;
            }
            parsed.hasBody =
                parsed.hasBody || value.find_first_not_of('0') != std::string_view::npos;
        } else if (equalsNoCase(name, "Transfer-Encoding")) {
            // Any Transfer-Encoding header means a body follows, whatever its value.
            parsed.hasBody = true;
        }
    }
    // HTTP/1.1 stays open unless "close" is named; HTTP/1.0 stays open only with "keep-alive";
    // "close" wins when both are named.
    parsed.keepAlive = !close && (http11 || keepAlive);
    head = std::move(parsed);
    // The leading blank lines count too: for "\r\nGET / HTTP/1.1\r\n\r\n", start is 2 and end 18,
    // so 20 bytes are used.
    length = start + end;
    return Result::Complete;
}
