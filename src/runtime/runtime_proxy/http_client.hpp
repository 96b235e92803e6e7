// The HTTP client that carries every request of the desktop to the runtime's
// loopback endpoint: page fetches, `wynd-file` requests and the desktop's own
// POSTs. One client, one connection pool: no proxy, redirects not followed,
// idle connections closed after 4 s, at most 24 kept idle.
//
// Transfers run on the client's own thread (one libcurl multi handle). A
// transfer's callbacks are called on that thread, in order: `on_head` once
// when the final answer's head has arrived, `on_chunk` for each body chunk
// as it arrives, then `on_done` once. A transfer that is aborted calls
// nothing more after `abort` returns on the client's thread (an abort from
// another thread takes effect at the client's next turn).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "runtime/runtime_proxy/file_request.hpp"

namespace wynd::runtime_proxy {

struct HttpRequest {
    std::string method = "GET";  // GET, POST or HEAD
    std::string url;
    HeaderList headers;  // sent in this order, after the client's own Host
    std::string body;    // sent only for POST
    // Limit of the whole exchange, connect to the end of the body.
    std::optional<std::chrono::milliseconds> timeout;
};

struct HttpError {
    // `connect`: no connection to the runtime could be made (refused,
    // unreachable, connect time-out). `other`: any other failure.
    enum class Kind { connect, other } kind = Kind::other;
    std::string message;
};

// What a body chunk callback answers.
enum class ChunkResult {
    taken,  // the chunk was consumed
    pause,  // not consumed: deliver it again after `resume`
};

struct HttpHandler {
    std::function<void(std::uint16_t status, HeaderList headers)> on_head;
    std::function<ChunkResult(std::string_view chunk)> on_chunk;
    std::function<void(std::optional<HttpError> error)> on_done;  // nullopt: complete
};

class HttpClient;

// One request in flight. Any thread may call these.
class HttpTransfer {
public:
    virtual ~HttpTransfer() = default;
    // Stops the request; no callback runs after the client's thread sees it.
    virtual void abort() = 0;
    // Continues a transfer paused by `ChunkResult::pause`.
    virtual void resume() = 0;
};

class HttpClient {
public:
    struct Settings {
        long idle_seconds = 4;
        long max_idle = 24;
    };

    // Builds the client and starts its thread, which opens the HTTP library
    // (base/curl.hpp) when the first request arrives: that request waits for
    // it. When it cannot be opened, every request completes with the reason.
    static Result<std::shared_ptr<HttpClient>> create(Settings settings);
    static Result<std::shared_ptr<HttpClient>> create() { return create(Settings{}); }

    virtual ~HttpClient() = default;

    // Starts a request. A request that cannot be sent (a header holding a
    // line break, a URL the library refuses) completes with an error at
    // the client's next turn.
    virtual std::shared_ptr<HttpTransfer> start(HttpRequest request, HttpHandler handler) = 0;

    // Transfers currently running, for tests.
    virtual std::size_t running() const = 0;
};

// The texts for a failed exchange with the runtime.
std::string transport_error_text(const HttpError& error);

}  // namespace wynd::runtime_proxy
