#include "net/CurlLibrary.h"

#include "net/WebRequestError.h"
#include "platform/RuntimeLibrary.h"

#include <mutex>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The library the headers describe (Debian's libcurl4, the OpenSSL build).
constexpr char SoName[] = "libcurl.so.4";

// Fills every entry point from handle; false when one is missing.
bool resolve(void* handle, CurlLibrary& api)
{
    using RuntimeLibrary::find;
    return find(handle, "curl_global_init", api.global_init) &&
           find(handle, "curl_easy_init", api.easy_init) &&
           find(handle, "curl_easy_setopt", api.easy_setopt) &&
           find(handle, "curl_easy_getinfo", api.easy_getinfo) &&
           find(handle, "curl_easy_cleanup", api.easy_cleanup) &&
           find(handle, "curl_multi_init", api.multi_init) &&
           find(handle, "curl_multi_add_handle", api.multi_add_handle) &&
           find(handle, "curl_multi_remove_handle", api.multi_remove_handle) &&
           find(handle, "curl_multi_perform", api.multi_perform) &&
           find(handle, "curl_multi_poll", api.multi_poll) &&
           find(handle, "curl_multi_info_read", api.multi_info_read) &&
           find(handle, "curl_multi_cleanup", api.multi_cleanup) &&
           find(handle, "curl_slist_append", api.slist_append) &&
           find(handle, "curl_slist_free_all", api.slist_free_all);
}

// The loaded library, or why it could not be loaded. The handle is never closed: libcurl keeps
// global state for the program's life.
struct Loaded
{
    CurlLibrary api{};
    QString failure;
};

Loaded load()
{
    Loaded loaded;
    // A program linked with libcurl already has it in its global scope.
    if (!resolve(RuntimeLibrary::programScope(), loaded.api) &&
        !RuntimeLibrary::open(
            SoName, [&](void* library) { return resolve(library, loaded.api); }, loaded.failure))
        return loaded;
    // libcurl's global set-up is not thread-safe: it runs here, once, before the first handle.
    if (loaded.api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        loaded.failure = u"set-up failed"_s;
    return loaded;
}

} // namespace

const CurlLibrary& curlLibrary()
{
    static std::once_flag once;
    static std::optional<Loaded> loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded->failure.isEmpty())
        throw WebRequestError(u"network library unavailable: "_s + loaded->failure);
    return loaded->api;
}
