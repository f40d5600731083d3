#pragma once

#include <curl/curl.h>

// libcurl's entry points, looked up when the first web request needs them rather than when the
// program starts. The window program does not link libcurl: libcurl and the two dozen libraries
// it pulls in (TLS, Kerberos, LDAP, ...) would cost every start-up time and memory, while the
// first request may be many minutes away. A program that does link libcurl uses that copy.
struct CurlLibrary
{
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

/// The entry points, with libcurl loaded and its global set-up done on the first call (from any
/// thread; later calls return at once). Throws WebRequestError ("network library unavailable:
/// ...") when libcurl cannot be loaded or set up.
const CurlLibrary& curlLibrary();
