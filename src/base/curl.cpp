#include "base/curl.hpp"

#include "base/shared_library.hpp"

namespace wynd::base {
namespace {

// The name the library is installed under (its soname; the ABI has kept
// this name since 2006).
constexpr const char* kLibrary = "libcurl.so.4";

Result<const Curl*> open_curl() {
    auto library = SharedLibrary::open(kLibrary, "The HTTP library");
    if (!library) return std::unexpected(library.error());
    auto* curl = new Curl{};  // never freed: the library stays open
    library->find("curl_easy_init", curl->easy_init);
    library->find("curl_easy_setopt", curl->easy_setopt);
    library->find("curl_easy_getinfo", curl->easy_getinfo);
    library->find("curl_easy_perform", curl->easy_perform);
    library->find("curl_easy_pause", curl->easy_pause);
    library->find("curl_easy_reset", curl->easy_reset);
    library->find("curl_easy_cleanup", curl->easy_cleanup);
    library->find("curl_easy_strerror", curl->easy_strerror);
    library->find("curl_slist_append", curl->slist_append);
    library->find("curl_slist_free_all", curl->slist_free_all);
    library->find("curl_multi_init", curl->multi_init);
    library->find("curl_multi_setopt", curl->multi_setopt);
    library->find("curl_multi_add_handle", curl->multi_add_handle);
    library->find("curl_multi_remove_handle", curl->multi_remove_handle);
    library->find("curl_multi_perform", curl->multi_perform);
    library->find("curl_multi_poll", curl->multi_poll);
    library->find("curl_multi_wakeup", curl->multi_wakeup);
    library->find("curl_multi_info_read", curl->multi_info_read);
    library->find("curl_multi_cleanup", curl->multi_cleanup);
    decltype(&::curl_global_init) global_init = nullptr;
    library->find("curl_global_init", global_init);
    if (auto complete = library->check(); !complete) {
        delete curl;
        return std::unexpected(complete.error());
    }
    if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        const std::string why = curl->easy_strerror(code);
        delete curl;
        return fail("The HTTP library could not start: " + why + ".");
    }
    return curl;
}

}  // namespace

Result<const Curl*> curl() {
    // Never destroyed: a client thread may still ask while statics are
    // being destroyed at exit.
    static const auto* opened = new Result<const Curl*>(open_curl());
    return *opened;
}

}  // namespace wynd::base
