#include "updater/download_client.hpp"

#include <memory>

#include <curl/curl.h>

#include <wynd/build_settings.hpp>

#include "base/ascii.hpp"
#include "updater/updates.hpp"

namespace wynd::updater {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr int kMaxRedirects = 10;
constexpr const char* kUserAgent = "Wynd-Updater/" WYND_VERSION;

bool curl_ready() {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    return global == CURLE_OK;
}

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
    if (!curl_ready()) return base::fail("The updater's HTTPS client could not start.");
    DownloadClient client;
    client.request_timeout_ = request_timeout.value_or(std::chrono::seconds(600));
    client.redirect_check_ = std::move(redirect_check);
    client.ca_file_ = environment.ca_file;
    return client;
}

Result<HttpResponse> DownloadClient::get(std::string_view first_url, std::size_t max_bytes) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return base::fail("The updater's HTTPS client could not start.");
    std::string url(first_url);
    for (int hop = 0;; ++hop) {
        Sink sink{{}, max_bytes, false};
        char error[CURL_ERROR_SIZE] = {};
        CURL* handle = easy.get();
        curl_easy_reset(handle);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(request_timeout_.count()));
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (ca_file_) {
            // Only this authority: the system's certificate folder is not
            // consulted either.
            curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file_->c_str());
            curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

        const CURLcode code = curl_easy_perform(handle);
        if (sink.too_large) return base::fail("The update server sent more than was expected.");
        if (code != CURLE_OK) {
            std::string detail = error[0] ? error : curl_easy_strerror(code);
            return base::fail("The update server could not be reached: " + detail);
        }
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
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
