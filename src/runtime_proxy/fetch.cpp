#include "base/ascii.hpp"
#include "runtime_proxy/fetch.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <array>
#include <mutex>
#include <utility>

#include "base/json.hpp"
#include "main/runtime/desktop.hpp"
#include "runtime_proxy/proxy.hpp"
#include "shell/app.hpp"
#include "skin/own_page.hpp"

namespace wynd::runtime_proxy {
namespace {

using base::ascii_lower;
using base::hex_value;

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::uint16_t port_of(const boost::urls::url_view& url, std::string_view scheme) {
    if (url.has_port() && !url.port().empty()) return url.port_number();
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return 0;
}

Result<std::string> text_member(const nlohmann::ordered_json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end()) return base::fail(std::string("The member \"") + key + "\" is missing.");
    if (!it->is_string()) return base::fail(std::string("The member \"") + key + "\" must be a text.");
    return it->get<std::string>();
}

}  // namespace

Result<ProxyRequest> proxy_request(const std::optional<std::string>& header) {
    if (!header || !visible_ascii(*header)) {
        return base::fail("The page did not say which runtime request to make.");
    }
    std::string text = percent_decode(*header);
    if (!base::json::is_valid_utf8(text)) return base::fail("The runtime request description is not valid UTF-8.");
    auto record = base::json::parse_record(text, {{"channel", "method", "headers", "url"}});
    if (!record) return std::unexpected(record.error());
    ProxyRequest request;
    auto channel = text_member(*record, "channel");
    if (!channel) return std::unexpected(channel.error());
    auto method = text_member(*record, "method");
    if (!method) return std::unexpected(method.error());
    auto url = text_member(*record, "url");
    if (!url) return std::unexpected(url.error());
    auto headers = record->find("headers");
    if (headers == record->end()) return base::fail("The member \"headers\" is missing.");
    if (!headers->is_array()) return base::fail("The member \"headers\" must be a list of name and value pairs.");
    for (const auto& pair : *headers) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
            return base::fail("The member \"headers\" must be a list of name and value pairs.");
        }
        request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    request.channel = std::move(*channel);
    request.method = std::move(*method);
    request.url = std::move(*url);
    return request;
}

std::optional<std::string> runtime_target(std::string_view runtime_url, std::string_view request_url) {
    auto runtime = boost::urls::parse_uri(runtime_url);
    auto target = boost::urls::parse_uri(request_url);
    if (!runtime || !target) return std::nullopt;
    std::string runtime_scheme = base::ascii_lower(runtime->scheme());
    std::string target_scheme = base::ascii_lower(target->scheme());
    if (runtime_scheme != "http") return std::nullopt;
    if (!target->encoded_user().empty() || (target->has_password() && !target->encoded_password().empty())) {
        return std::nullopt;
    }
    if (!runtime->has_authority() || !target->has_authority()) return std::nullopt;
    if (target_scheme != runtime_scheme) return std::nullopt;
    if (base::ascii_lower(target->encoded_host()) != base::ascii_lower(runtime->encoded_host())) return std::nullopt;
    if (port_of(*target, target_scheme) != port_of(*runtime, runtime_scheme)) return std::nullopt;
    boost::urls::url url(*target);
    url.remove_fragment();
    url.remove_userinfo();
    return std::string(url.buffer());
}

Status allowed_method(std::string_view method) {
    if (method == "GET" || method == "POST") return base::ok();
    return base::fail("The runtime does not take " + std::string(method) + " requests from a page.");
}

Result<HeaderList> forward_headers(const HeaderList& headers) {
    static constexpr std::array<std::string_view, 5> allowed = {"accept", "authorization", "content-type",
                                                                "if-none-match", "last-event-id"};
    HeaderList out;
    for (const auto& [name, value] : headers) {
        std::string lowered = base::ascii_lower(name);
        bool ok = false;
        for (auto a : allowed) ok = ok || a == lowered;
        if (!ok) return base::fail("The runtime does not take a " + lowered + " header from a page.");
        out.emplace_back(std::move(lowered), value);
    }
    return out;
}

std::uint64_t body_limit(std::string_view method, std::string_view url) {
    if (method != "POST") return SMALL_BODY_LIMIT;
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return SMALL_BODY_LIMIT;
    std::string_view path = parsed->encoded_path();
    if (!path.starts_with('/')) return SMALL_BODY_LIMIT;
    path.remove_prefix(1);
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (;;) {
        auto slash = path.find('/', start);
        segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (segments.size() == 5 && segments[0] == "v1" && segments[1] == "conversations" && !segments[2].empty() &&
        segments[3] == "attachments" && segments[4] == "data") {
        return UPLOAD_BODY_LIMIT;
    }
    return SMALL_BODY_LIMIT;
}

Result<std::string> request_body(const shell::Body& payload, std::uint64_t limit) {
    static const std::string too_large = "The request body is too large for the runtime.";
    if (const auto* bytes = std::get_if<shell::Bytes>(&payload)) {
        if (bytes->size() > limit) return base::fail(too_large);
        return std::string(bytes->begin(), bytes->end());
    }
    const auto& json = std::get<shell::Json>(payload);
    if (!json.is_array()) return base::fail("The page sent a request body the host cannot read.");
    if (json.size() > std::min(limit, SMALL_BODY_LIMIT)) return base::fail(too_large);
    std::string out;
    out.reserve(json.size());
    for (const auto& element : json) {
        bool byte = (element.is_number_unsigned() && element.get<std::uint64_t>() <= 255) ||
                    (element.is_number_integer() && element.get<std::int64_t>() >= 0 &&
                     element.get<std::int64_t>() <= 255);
        if (!byte) {
            return base::fail("The request body holds " + element.dump() + ", which is not a byte value from 0 to 255.");
        }
        out.push_back(static_cast<char>(element.get<std::int64_t>()));
    }
    return out;
}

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
