#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The parts of an HTTP/1.x request head that the metrics endpoint acts on.
struct HttpHead
{
    std::string method;
    std::string path;       ///< the target without its query
    bool keepAlive = false; ///< the client wants the connection kept for another request
    bool hasBody = false;   ///< a body follows (a length above 0, or a transfer coding)
};

/// The head's longest accepted size, blank line included.
inline constexpr std::size_t kHttpHeadLimit = 8192;

/// Reads a request head from the start of "data".
class HttpHeadParser
{
public:
    enum class Result
    {
        Incomplete, ///< no blank line yet, and still within kHttpHeadLimit
        Complete,   ///< "head" and "length" (bytes up to and including the blank line) are set
        Bad,        ///< not an HTTP/1.x request head, or too long
    };

    static Result parse(std::string_view data, HttpHead& head, std::size_t& length);
};
