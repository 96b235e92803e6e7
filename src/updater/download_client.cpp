#include "updater/download_client.hpp"

#include <memory>

#include <wynd/build_settings.hpp>

#include "base/ascii.hpp"
#include "base/curl.hpp"
#include "updater/updates.hpp"

namespace wynd::updater {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr int kMaxRedirects = 10;
constexpr const char* kUserAgent = "Wynd-Updater/" WYND_VERSION;

// The library, once build_download_client has opened it: every client is
// built by it.
const base::Curl& lib() { return **base::curl(); }

struct Sink {
    std::string body;
    std::size_t max_bytes = 0;
    bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    if (sink->body.size() + bytes > sink->max_bytes) {
        sink->too_large = true;
        return 0;  // ends the transfer
    }
    sink->body.append(data, bytes);
    return bytes;
}

}  // namespace

bool allowed_download_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (base::ascii_lower(url[i]) != scheme[i]) return false;
    }
    return true;
}

Result<DownloadClient> build_download_client(const Environment& environment,
                                             std::optional<std::chrono::seconds> request_timeout,
                                             RedirectCheck redirect_check) {
    if (!base::curl()) return base::fail("The updater's HTTPS client could not start.");
    DownloadClient client;
    client.request_timeout_ = request_timeout.value_or(std::chrono::seconds(600));
    client.redirect_check_ = std::move(redirect_check);
    client.ca_file_ = environment.ca_file;
    return client;
}

Result<HttpResponse> DownloadClient::get(std::string_view first_url, std::size_t max_bytes) const {
    std::unique_ptr<CURL, decltype(lib().easy_cleanup)> easy(lib().easy_init(), lib().easy_cleanup);
    if (!easy) return base::fail("The updater's HTTPS client could not start.");
    std::string url(first_url);
    for (int hop = 0;; ++hop) {
        Sink sink{{}, max_bytes, false};
        char error[CURL_ERROR_SIZE] = {};
        CURL* handle = easy.get();
        lib().easy_reset(handle);
        lib().easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
        lib().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        lib().easy_setopt(handle, CURLOPT_URL, url.c_str());
        lib().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
        lib().easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        lib().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        lib().easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
        lib().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        lib().easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(request_timeout_.count()));
        lib().easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        lib().easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (ca_file_) {
            // Only this authority: the system's certificate folder is not
            // consulted either.
            lib().easy_setopt(handle, CURLOPT_CAINFO, ca_file_->c_str());
            lib().easy_setopt(handle, CURLOPT_CAPATH, nullptr);
        }
        lib().easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
        lib().easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

        const CURLcode code = lib().easy_perform(handle);
        if (sink.too_large) return base::fail("The update server sent more than was expected.");
        if (code != CURLE_OK) {
            std::string detail = error[0] ? error : lib().easy_strerror(code);
            return base::fail("The update server could not be reached: " + detail);
        }
        long status = 0;
        lib().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        lib().easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status < 400 && location) {
            if (hop >= kMaxRedirects) return base::fail("The update server redirected too many times.");
            if (!redirect_check_ || !redirect_check_(location))
                return base::fail("The update server redirected to an address that is not allowed.");
            url = location;
            continue;
        }
        return HttpResponse{status, std::move(sink.body)};
    }
}

}  // namespace wynd::updater
