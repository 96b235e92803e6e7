// The checks a page's `runtime_fetch` passes before anything reaches the
// runtime: the request description the page sends in its header, whether the
// target is on the runtime's own origin, the method, the headers and the
// body's size. Pure functions over the page's input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "runtime/runtime_proxy/file_request.hpp"
#include "shell/body.hpp"

namespace wynd::runtime_proxy {

inline constexpr std::uint64_t SMALL_BODY_LIMIT = 4ull * 1024 * 1024;
inline constexpr std::uint64_t UPLOAD_BODY_LIMIT = 64ull * 1024 * 1024;

// The page's description of its request, from the request header.
struct ProxyRequest {
    std::string channel;
    std::string method;
    HeaderList headers;
    std::string url;
};

Result<ProxyRequest> proxy_request(const std::optional<std::string>& header);
// The URL to request when `request_url` is on the runtime's origin without
// credentials; nothing otherwise.
std::optional<std::string> runtime_target(std::string_view runtime_url, std::string_view request_url);
Status allowed_method(std::string_view method);
Result<HeaderList> forward_headers(const HeaderList& headers);
std::uint64_t body_limit(std::string_view method, std::string_view url);
Result<std::string> request_body(const shell::Body& payload, std::uint64_t limit);

}  // namespace wynd::runtime_proxy
