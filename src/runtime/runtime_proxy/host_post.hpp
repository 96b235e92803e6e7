// The desktop's own POSTs to the runtime's loopback endpoint, with the
// bearer token: update idleness, update-failure reports, release grants and
// attachment uploads.
//
// Both calls wait for the runtime on the calling thread: call them from the
// executor's blocking pool, never from the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "runtime/connection.hpp"
#include "runtime/runtime_proxy/http_client.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::runtime_proxy {

class Proxy;

// The runtime's answer: status and headers at once, the body when read.
// Dropping it before the body is read abandons the request.
class HostAnswer {
public:
    struct Exchange;
    explicit HostAnswer(std::shared_ptr<Exchange> exchange);
    HostAnswer(HostAnswer&&) noexcept = default;
    HostAnswer& operator=(HostAnswer&&) noexcept = default;
    ~HostAnswer();

    std::uint16_t status() const;
    const HeaderList& headers() const;
    // Waits for the whole body (within the request's time-out).
    Result<std::string> body();

private:
    std::shared_ptr<Exchange> exchange_;
};

using Timeout = std::optional<std::chrono::milliseconds>;

// One authenticated POST of `body` to `path` (an absolute path resolved
// against the runtime's address): headers `authorization` then
// `content-type`; `timeout` covers connect, head and body. The answer comes
// back whatever its status.
Result<HostAnswer> host_post_response(Proxy& proxy, const Result<RuntimeConnection>& connection,
                                      std::string_view path, std::string body, std::string content_type,
                                      Timeout timeout);
Result<HostAnswer> host_post_response(const shell::AppHandle& app, std::string_view path, std::string body,
                                      std::string content_type, Timeout timeout);

// As host_post_response, then the body read as JSON (null when it is not
// JSON). A non-success status fails with the text at `/error/message`, or
// "Runtime request failed (<status>)."
Result<nlohmann::ordered_json> host_post(Proxy& proxy, const Result<RuntimeConnection>& connection,
                                 std::string_view path, std::string body, std::string content_type,
                                 Timeout timeout);
Result<nlohmann::ordered_json> host_post(const shell::AppHandle& app, std::string_view path, std::string body,
                                 std::string content_type, Timeout timeout);

}  // namespace wynd::runtime_proxy
