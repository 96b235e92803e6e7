#include "base/curl.hpp"

#include <dlfcn.h>

namespace wynd::base {
namespace {

// The name the library is installed under (its soname; the ABI has kept
// this name since 2006).
constexpr const char* kLibrary = "libcurl.so.4";

template <class Function>
bool find(void* handle, const char* name, Function& slot, std::string& missing) {
    ::dlerror();
    slot = reinterpret_cast<Function>(::dlsym(handle, name));
    if (slot == nullptr && missing.empty()) missing = name;
    return slot != nullptr;
}

Result<const Curl*> open_curl() {
    void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return fail("The HTTP library could not be loaded: " + std::string(why ? why : kLibrary) + ".");
    }
    auto* curl = new Curl{};  // never freed: the library stays open
    std::string missing;
    find(handle, "curl_easy_init", curl->easy_init, missing);
    find(handle, "curl_easy_setopt", curl->easy_setopt, missing);
    find(handle, "curl_easy_getinfo", curl->easy_getinfo, missing);
    find(handle, "curl_easy_perform", curl->easy_perform, missing);
    find(handle, "curl_easy_pause", curl->easy_pause, missing);
    find(handle, "curl_easy_reset", curl->easy_reset, missing);
    find(handle, "curl_easy_cleanup", curl->easy_cleanup, missing);
    find(handle, "curl_easy_strerror", curl->easy_strerror, missing);
    find(handle, "curl_slist_append", curl->slist_append, missing);
    find(handle, "curl_slist_free_all", curl->slist_free_all, missing);
    find(handle, "curl_multi_init", curl->multi_init, missing);
    find(handle, "curl_multi_setopt", curl->multi_setopt, missing);
    find(handle, "curl_multi_add_handle", curl->multi_add_handle, missing);
    find(handle, "curl_multi_remove_handle", curl->multi_remove_handle, missing);
    find(handle, "curl_multi_perform", curl->multi_perform, missing);
    find(handle, "curl_multi_poll", curl->multi_poll, missing);
    find(handle, "curl_multi_wakeup", curl->multi_wakeup, missing);
    find(handle, "curl_multi_info_read", curl->multi_info_read, missing);
    find(handle, "curl_multi_cleanup", curl->multi_cleanup, missing);
    decltype(&::curl_global_init) global_init = nullptr;
    find(handle, "curl_global_init", global_init, missing);
    if (!missing.empty()) {
        delete curl;
        return fail("The HTTP library " + std::string(kLibrary) + " lacks " + missing + ".");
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
