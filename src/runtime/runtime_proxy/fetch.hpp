// The page fetch proxy: a page's loopback `fetch` arrives as the command
// `runtime_fetch`; after the caller and request checks it is sent to the
// runtime on the shared HTTP client and its answer streams back over the
// page's channel as a head message, raw byte chunks, then an end or error
// message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "runtime/connection.hpp"
#include "runtime/runtime_proxy/fetch_gate.hpp"
#include "runtime/runtime_proxy/http_client.hpp"
#include "shell/body.hpp"

namespace wynd::shell {
class AppHandle;
struct InvokeRequest;
}  // namespace wynd::shell

namespace wynd::runtime_proxy {

class Proxy;

inline constexpr std::string_view REQUEST_HEADER = "wynd-runtime-request";
// Answer bytes that may wait in one page channel before the proxy stops
// reading from the runtime.
inline constexpr std::uint64_t CHANNEL_WINDOW = 8ull * 1024 * 1024;
// Once stopped, the proxy reads again when the waiting bytes have dropped
// below this: resuming at the window itself would stop and resume the
// transfer on every chunk the page takes.
inline constexpr std::uint64_t CHANNEL_RESUME = CHANNEL_WINDOW / 2;

// The registered reason phrase of a status, or "".
std::string_view reason_phrase(std::uint16_t status);
// The runtime's answer headers as the page gets them.
HeaderList response_headers(HeaderList headers);

// Where a relay sends its messages: the page's channel, or a test consumer.
// Any thread may call it.
class FetchSink {
public:
    virtual ~FetchSink() = default;
    virtual Status send_json(const nlohmann::ordered_json& message) = 0;
    virtual Status send_bytes(std::string_view chunk) = 0;
    // Answer bytes sent and not yet taken by the page.
    virtual std::uint64_t pending_bytes() const = 0;
    // Calls `wake` once (on any thread) when the pending bytes are below
    // `limit`, at once when they already are.
    virtual void when_below(std::uint64_t limit, std::function<void()> wake) = 0;
};

// Starts the relay of an accepted request: takes an id, enters it in the
// fetch table under `label` and starts the transfer. Fails with "Runtime
// proxy unavailable" when the table is unusable (the id stays taken).
Result<std::uint64_t> start_fetch(Proxy& proxy, std::string label, HttpRequest request,
                                  std::shared_ptr<FetchSink> sink);

// Steps 2 to 10 of a page's fetch once the caller has passed its check: the
// header, the connection, the target, method, headers, body and channel.
// Answers the id, or null when the request is not the runtime's.
using SinkOpener = std::function<Result<std::shared_ptr<FetchSink>>(const std::string& channel)>;
Result<nlohmann::ordered_json> accept_fetch(Proxy& proxy, const std::string& label,
                                    const std::optional<std::string>& header,
                                    const Result<RuntimeConnection>& connection, const shell::Body& payload,
                                    const SinkOpener& open_sink);

// `runtime_fetch {…}`: an asynchronous command (run it on the executor).
Result<nlohmann::ordered_json> runtime_fetch(const shell::AppHandle& app, const shell::InvokeRequest& request);
// `runtime_fetch_abort {id}`: a synchronous command.
Result<nlohmann::ordered_json> runtime_fetch_abort(const shell::AppHandle& app, const shell::InvokeRequest& request);
// The abort itself: removes and aborts `id` when `label` started it.
Status abort_fetch(Proxy& proxy, const std::string& label, std::uint64_t id);

}  // namespace wynd::runtime_proxy
