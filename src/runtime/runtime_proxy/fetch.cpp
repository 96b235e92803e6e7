#include "runtime/runtime_proxy/fetch.hpp"

#include <mutex>
#include <utility>

#include "base/json.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"

namespace wynd::runtime_proxy {

std::string_view reason_phrase(std::uint16_t status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

HeaderList response_headers(HeaderList headers) {
    std::erase_if(headers, [](const auto& header) {
        return header.first == "transfer-encoding" || header.first == "connection" || header.first == "keep-alive";
    });
    return headers;
}

namespace {

nlohmann::ordered_json head_message(std::uint16_t status, const HeaderList& headers) {
    nlohmann::ordered_json message;
    message["type"] = "head";
    message["status"] = status;
    message["statusText"] = std::string(reason_phrase(status));
    auto list = nlohmann::ordered_json::array();
    for (const auto& [name, value] : headers) list.push_back({name, value});
    message["headers"] = std::move(list);
    return message;
}

nlohmann::ordered_json error_message(const std::string& text) {
    nlohmann::ordered_json message;
    message["type"] = "error";
    message["message"] = text;
    return message;
}

// Streams one answer to the page. Callbacks of the transfer run on the HTTP
// client's thread, one at a time, so the messages keep their order.
class FetchRelay final : public FetchTask, public std::enable_shared_from_this<FetchRelay> {
public:
    FetchRelay(std::weak_ptr<Proxy> proxy, std::uint64_t id, std::shared_ptr<FetchSink> sink)
        : proxy_(std::move(proxy)), id_(id), sink_(std::move(sink)) {}

    void start(HttpClient& client, HttpRequest request) {
        HttpHandler handler;
        auto self = shared_from_this();
        handler.on_head = [self](std::uint16_t status, HeaderList headers) { self->head(status, std::move(headers)); };
        handler.on_chunk = [self](std::string_view chunk) { return self->chunk(chunk); };
        handler.on_done = [self](std::optional<HttpError> error) { self->done(std::move(error)); };
        auto transfer = client.start(std::move(request), std::move(handler));
        std::lock_guard lock(mutex_);
        transfer_ = std::move(transfer);
        if (stopped_) transfer_->abort();
    }

    void abort() override {
        std::shared_ptr<HttpTransfer> transfer;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            transfer = transfer_;
            sink_.reset();
        }
        if (transfer) transfer->abort();
    }

private:
    std::shared_ptr<FetchSink> sink() {
        std::lock_guard lock(mutex_);
        return stopped_ ? nullptr : sink_;
    }

    void head(std::uint16_t status, HeaderList headers) {
        auto out = sink();
        if (!out) return;
        auto sent = out->send_json(head_message(status, response_headers(std::move(headers))));
        if (!sent) fail(sent.error());
    }

    ChunkResult chunk(std::string_view bytes) {
        auto out = sink();
        if (!out) return ChunkResult::taken;
        if (out->pending_bytes() >= CHANNEL_WINDOW) {
            // The page reads slower than the runtime writes: stop reading
            // until the page has taken what waits.
            std::weak_ptr<FetchRelay> weak = weak_from_this();
            out->when_below(CHANNEL_RESUME, [weak] {
                if (auto self = weak.lock()) self->resume();
            });
            return ChunkResult::pause;
        }
        auto sent = out->send_bytes(bytes);
        if (!sent) fail(sent.error());
        return ChunkResult::taken;
    }

    void resume() {
        std::shared_ptr<HttpTransfer> transfer;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            transfer = transfer_;
        }
        if (transfer) transfer->resume();
    }

    void done(std::optional<HttpError> error) {
        auto out = sink();
        if (!out) return;
        if (error) {
            fail(transport_error_text(*error));
            return;
        }
        nlohmann::ordered_json end = {{"type", "end"}};
        auto sent = out->send_json(end);
        if (!sent) {
            fail(sent.error());
            return;
        }
        finish();
    }

    void fail(const std::string& text) {
        std::shared_ptr<FetchSink> out;
        std::shared_ptr<HttpTransfer> transfer;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            out = std::move(sink_);
            transfer = transfer_;
        }
        if (out) (void)out->send_json(error_message(text));
        if (transfer) transfer->abort();
        if (auto proxy = proxy_.lock()) proxy->forget(id_);
    }

    void finish() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            sink_.reset();
        }
        if (auto proxy = proxy_.lock()) proxy->forget(id_);
    }

    std::weak_ptr<Proxy> proxy_;
    std::uint64_t id_;
    std::mutex mutex_;
    bool stopped_ = false;
    std::shared_ptr<FetchSink> sink_;
    std::shared_ptr<HttpTransfer> transfer_;
};

}  // namespace

Result<std::uint64_t> start_fetch(Proxy& proxy, std::string label, HttpRequest request,
                                  std::shared_ptr<FetchSink> sink) {
    const std::uint64_t id = proxy.take_id();
    auto table = proxy.fetches.lock();
    if (!table) return base::fail("Runtime proxy unavailable");
    auto relay = std::make_shared<FetchRelay>(proxy.weak_from_this(), id, std::move(sink));
    (*table)->insert_or_assign(id, FetchEntry{std::move(label), relay});
    // Started under the lock: the relay's own removal waits for the insert.
    relay->start(*proxy.client, std::move(request));
    return id;
}

Result<nlohmann::ordered_json> accept_fetch(Proxy& proxy, const std::string& label,
                                    const std::optional<std::string>& header,
                                    const Result<RuntimeConnection>& connection, const shell::Body& payload,
                                    const SinkOpener& open_sink) {
    auto description = proxy_request(header);
    if (!description) return std::unexpected(description.error());
    if (!connection) return nlohmann::ordered_json(nullptr);
    auto url = runtime_target(connection->url, description->url);
    if (!url) return nlohmann::ordered_json(nullptr);
    if (auto method = allowed_method(description->method); !method) return std::unexpected(method.error());
    auto headers = forward_headers(description->headers);
    if (!headers) return std::unexpected(headers.error());
    auto body = request_body(payload, body_limit(description->method, *url));
    if (!body) return std::unexpected(body.error());
    auto sink = open_sink(description->channel);
    if (!sink) return std::unexpected(sink.error());

    HttpRequest request;
    request.method = description->method;
    request.url = std::move(*url);
    request.headers = std::move(*headers);
    if (request.method == "POST") request.body = std::move(*body);
    auto id = start_fetch(proxy, label, std::move(request), std::move(*sink));
    if (!id) return std::unexpected(id.error());
    return nlohmann::ordered_json(*id);
}

Status abort_fetch(Proxy& proxy, const std::string& label, std::uint64_t id) {
    std::shared_ptr<FetchTask> task;
    {
        auto table = proxy.fetches.lock();
        if (!table) return base::fail("Runtime proxy unavailable");
        auto it = (*table)->find(id);
        if (it == (*table)->end() || it->second.label != label) return base::ok();
        task = std::move(it->second.task);
        (*table)->erase(it);
    }
    if (task) task->abort();
    return base::ok();
}

}  // namespace wynd::runtime_proxy
