#pragma once
// The updater's HTTPS client: HTTPS only, the updater's user agent, a 30 s
// connect time-out, a request time-out, the system's proxy settings, and
// redirects followed only where a check admits them.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::updater {

struct Environment;

// Whether a redirect may go to `url`.
using RedirectCheck = std::function<bool(std::string_view url)>;

// True only for https URLs.
bool allowed_download_url(std::string_view url);

struct HttpResponse {
    long status = 0;
    std::string body;
};

class DownloadClient {
public:
    // GET `url`. Fails when the request cannot be made, a redirect is
    // refused, or the body exceeds `max_bytes`. Any status is an answer.
    Result<HttpResponse> get(std::string_view url, std::size_t max_bytes) const;

    std::chrono::seconds request_timeout() const { return request_timeout_; }

private:
    friend Result<DownloadClient> build_download_client(const Environment&, std::optional<std::chrono::seconds>,
                                                        RedirectCheck);
    std::chrono::seconds request_timeout_{600};
    RedirectCheck redirect_check_;
    std::optional<std::filesystem::path> ca_file_;
};

// The client; 600 s when no request time-out is given. `environment`
// carries the CA file a test trusts instead of the system's.
Result<DownloadClient> build_download_client(const Environment& environment,
                                             std::optional<std::chrono::seconds> request_timeout,
                                             RedirectCheck redirect_check);

}  // namespace wynd::updater
