#pragma once
// The updater's HTTPS client: HTTPS only, the updater's user agent, a 30 s
// connect time-out, a request time-out, the system's proxy settings unless
// told otherwise, and redirects followed one by one, each only where a check
// admits it. Requests run on the calling thread (a blocking-pool thread) and
// poll an abort check while they wait, so a caller that no longer needs the
// answer drops the request within one poll.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace wynd::updater {

struct Environment;

// Whether a redirect may go to `url`.
using RedirectCheck = std::function<bool(std::string_view url)>;
// Polled while a request waits; true drops the request.
using AbortCheck = std::function<bool()>;
// Request or response headers, in order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// True only for https URLs.
bool allowed_download_url(std::string_view url);

// The first value of header `name` (any letter case).
std::optional<std::string> header_value(const HeaderList& headers, std::string_view name);

struct HttpResponse {
    long status = 0;
    std::string body;
};

// The status and headers of the answer a stream delivers (never a redirect
// that was followed).
struct ResponseHead {
    long status = 0;
    HeaderList headers;
    std::optional<std::uint64_t> content_length;  // the body length as the client read it
};

struct StreamHandler {
    // The head; false ends the request at once (not an error).
    std::function<bool(const ResponseHead&)> head;
    // Each body chunk as it arrives; false ends the request at once.
    std::function<bool(std::span<const std::uint8_t>)> chunk;
    AbortCheck aborted;  // none: never
};

// How a stream that did not fail ended.
enum class StreamEnd { complete, stopped, aborted };

class DownloadClient {
public:
    // GET `url`. Fails when the request cannot be made, a redirect is
    // refused, or the body exceeds `max_bytes`; "The update request was
    // abandoned." when `aborted` said so. Any status is an answer.
    Result<HttpResponse> get(std::string_view url, std::size_t max_bytes, const AbortCheck& aborted = {}) const;

    // GET `url` with `headers`, handing the head and then each body chunk to
    // `handler` as they arrive. The client's error text for a failed
    // request (transport, redirect or body).
    Result<StreamEnd> stream(std::string_view url, const HeaderList& headers, const StreamHandler& handler) const;

    std::chrono::milliseconds request_timeout() const { return request_timeout_; }

    // The text a refused redirect fails with from now on (by default
    // "Unsupported update download redirect").
    void set_redirect_refusal(std::string text) { redirect_refusal_ = std::move(text); }

private:
    friend Result<DownloadClient> build_download_client(const Environment&, std::optional<std::chrono::milliseconds>,
                                                        bool, std::optional<std::string>, RedirectCheck);
    std::chrono::milliseconds request_timeout_{600'000};
    bool no_proxy_ = false;
    std::optional<std::string> proxy_;
    RedirectCheck redirect_check_;
    std::optional<std::filesystem::path> ca_file_;
    std::string redirect_refusal_ = "Unsupported update download redirect";
};

// The client: 600 s per request when no time-out is given; with `no_proxy`
// no proxy at all, else through `proxy` when given, else the system's proxy
// settings. A redirect is refused with "Unsupported update download
// redirect" after 10 followed or when `redirect_check` refuses its target.
// `environment` carries the CA file a test trusts instead of the system's.
Result<DownloadClient> build_download_client(const Environment& environment,
                                             std::optional<std::chrono::milliseconds> request_timeout, bool no_proxy,
                                             std::optional<std::string> proxy, RedirectCheck redirect_check);
inline Result<DownloadClient> build_download_client(const Environment& environment,
                                                    std::optional<std::chrono::milliseconds> request_timeout,
                                                    RedirectCheck redirect_check) {
    return build_download_client(environment, request_timeout, false, std::nullopt, std::move(redirect_check));
}

}  // namespace wynd::updater
