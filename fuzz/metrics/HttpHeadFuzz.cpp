// The metrics endpoint's request-head reader on arbitrary bytes from a client: it must never
// read past the data, never accept a head beyond the limit, and read a complete head the same
// way when it is given alone.
#include "metrics/HttpHead.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    HttpHead head;
    std::size_t length = 0;
    if (HttpHeadParser::parse(bytes, head, length) != HttpHeadParser::Result::Complete)
        return 0;
    if (length == 0 || length > size || length > kHttpHeadLimit || head.method.empty())
        std::abort();
    HttpHead alone;
    std::size_t aloneLength = 0;
    if (HttpHeadParser::parse(bytes.substr(0, length), alone, aloneLength) !=
            HttpHeadParser::Result::Complete ||
        aloneLength != length || alone.method != head.method || alone.path != head.path ||
        alone.keepAlive != head.keepAlive || alone.hasBody != head.hasBody)
        std::abort();
    return 0;
}
