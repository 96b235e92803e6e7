// Fuzzes the checks a page's `runtime_fetch` passes: the request header the
// page writes, the target URL, the method, the headers and the body. Whatever
// passes the target check must read, under libcurl's own URL parser (the one
// that makes the request), as the runtime's loopback host and port over
// plain HTTP without credentials.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/runtime_proxy/fetch_gate.hpp"

using namespace wynd::runtime_proxy;

namespace {

constexpr std::string_view RUNTIME = "http://127.0.0.1:4100";

void check(bool condition) {
    if (!condition) std::abort();
}

// One part of a URL as libcurl reads it; nothing when libcurl has none.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

void check_target(std::string_view request_url) {
    auto target = runtime_target(RUNTIME, request_url);
    if (!target) return;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    check(url != nullptr);
    // The options the HTTP client gives libcurl: the URL as written, no
    // guessing of a scheme.
    check(curl_url_set(url.get(), CURLUPART_URL, target->c_str(), 0) == CURLUE_OK);
    check(part(url.get(), CURLUPART_SCHEME) == "http");
    check(part(url.get(), CURLUPART_HOST) == "127.0.0.1");
    check(part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) == "4100");
    check(!part(url.get(), CURLUPART_USER));
    check(!part(url.get(), CURLUPART_PASSWORD));
    check(!part(url.get(), CURLUPART_OPTIONS));
    check(!part(url.get(), CURLUPART_FRAGMENT));
    check(target->find('#') == std::string::npos);
}

void check_body(std::string_view method, std::string_view url, std::string_view bytes) {
    const std::uint64_t limit = body_limit(method, url);
    check(limit == SMALL_BODY_LIMIT || (limit == UPLOAD_BODY_LIMIT && method == "POST"));
    auto body = request_body(wynd::shell::to_bytes(bytes), limit);
    check(body.has_value() && *body == bytes);
    // The same bytes as the page's JSON list of byte values.
    auto json = wynd::shell::Json::parse(bytes, nullptr, false);
    if (json.is_discarded()) return;
    auto listed = request_body(json, limit);
    if (listed) {
        check(json.is_array() && listed->size() == json.size());
        for (std::size_t i = 0; i < listed->size(); ++i)
            check(static_cast<unsigned char>((*listed)[i]) == json[i].get<std::int64_t>());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The bytes as the page's request header, then each step of the gate
    // that follows a good one.
    if (auto request = proxy_request(std::string(text))) {
        check_target(request->url);
        if (allowed_method(request->method)) check(request->method == "GET" || request->method == "POST");
        if (auto headers = forward_headers(request->headers)) check(headers->size() == request->headers.size());
        if (auto target = runtime_target(RUNTIME, request->url)) check_body(request->method, *target, "");
    }
    // The bytes as the target URL alone, and as a POST's body.
    check_target(text);
    check_body("POST", "http://127.0.0.1:4100/v1/conversations/c/attachments/data", text);
    return 0;
}
