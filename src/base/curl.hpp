#pragma once
// libcurl, opened on first use (base/shared_library.hpp).
//
// The desktop does not link libcurl. The library and the ones it brings in
// (OpenSSL, GnuTLS, Kerberos, LDAP, SSH, RTMP: about thirty) made up most of
// the executable's load time, and all of that ran before the runtime could be
// spawned. The HTTP clients open it when they are first created instead,
// which is after the spawn.

#include <curl/curl.h>

#include "base/error.hpp"

namespace wynd::base {

// The functions of libcurl the desktop calls, named without their prefix.
struct Curl {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_pause) easy_pause;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_cleanup) multi_cleanup;
};

// The library, opened and initialised (`curl_global_init`) by the first call
// from any thread; later calls answer the same without waiting. Fails with
// one sentence carrying the loader's reason when the library, or one of the
// functions above, is missing, or when it does not initialise. It stays open
// for the life of the process.
Result<const Curl*> curl();

}  // namespace wynd::base
