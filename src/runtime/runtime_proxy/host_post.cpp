#include "runtime/runtime_proxy/host_post.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/json.hpp"
#include "runtime/desktop.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"

namespace wynd::runtime_proxy {

struct HostAnswer::Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    bool headed = false;
    bool done = false;
    std::uint16_t status = 0;
    HeaderList headers;
    std::string body;
    std::optional<HttpError> error;
    std::shared_ptr<HttpTransfer> transfer;
};

HostAnswer::HostAnswer(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}

HostAnswer::~HostAnswer() {
    if (!exchange_) return;
    std::shared_ptr<HttpTransfer> transfer;
    {
        std::lock_guard lock(exchange_->mutex);
        if (!exchange_->done) transfer = exchange_->transfer;
    }
    if (transfer) transfer->abort();
}

std::uint16_t HostAnswer::status() const { return exchange_->status; }
const HeaderList& HostAnswer::headers() const { return exchange_->headers; }

Result<std::string> HostAnswer::body() {
    std::unique_lock lock(exchange_->mutex);
    exchange_->changed.wait(lock, [&] { return exchange_->done; });
    if (exchange_->error) return base::fail(transport_error_text(*exchange_->error));
    return std::move(exchange_->body);
}

namespace {

constexpr std::string_view UNAVAILABLE = "Runtime unavailable";

std::optional<std::string> resolve(std::string_view base, std::string_view path) {
    auto parsed = boost::urls::parse_uri(base);
    if (!parsed) return std::nullopt;
    auto reference = boost::urls::parse_uri_reference(path);
    if (!reference) return std::nullopt;
    boost::urls::url joined;
    if (!boost::urls::resolve(*parsed, *reference, joined)) return std::nullopt;
    return std::string(joined.buffer());
}

}  // namespace

Result<HostAnswer> host_post_response(Proxy& proxy, const Result<RuntimeConnection>& connection,
                                      std::string_view path, std::string body, std::string content_type,
                                      Timeout timeout) {
    if (!connection) return base::fail(std::string(UNAVAILABLE));
    auto url = resolve(connection->url, path);
    if (!url) return base::fail(std::string(UNAVAILABLE));

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers = {{"authorization", "Bearer " + connection->token}, {"content-type", std::move(content_type)}};
    request.body = std::move(body);
    request.timeout = timeout;

    auto exchange = std::make_shared<HostAnswer::Exchange>();
    HttpHandler handler;
    handler.on_head = [exchange](std::uint16_t status, HeaderList headers) {
        std::lock_guard lock(exchange->mutex);
        exchange->status = status;
        exchange->headers = std::move(headers);
        exchange->headed = true;
        exchange->changed.notify_all();
    };
    handler.on_chunk = [exchange](std::string_view chunk) {
        std::lock_guard lock(exchange->mutex);
        exchange->body.append(chunk);
        return ChunkResult::taken;
    };
    handler.on_done = [exchange](std::optional<HttpError> error) {
        std::lock_guard lock(exchange->mutex);
        exchange->error = std::move(error);
        exchange->done = true;
        exchange->transfer.reset();
        exchange->changed.notify_all();
    };
    auto transfer = proxy.client->start(std::move(request), std::move(handler));
    {
        std::unique_lock lock(exchange->mutex);
        if (!exchange->done) exchange->transfer = transfer;
        exchange->changed.wait(lock, [&] { return exchange->headed || exchange->done; });
        if (!exchange->headed && exchange->error) return base::fail(transport_error_text(*exchange->error));
    }
    return HostAnswer(std::move(exchange));
}

Result<nlohmann::ordered_json> host_post(Proxy& proxy, const Result<RuntimeConnection>& connection,
                                 std::string_view path, std::string body, std::string content_type,
                                 Timeout timeout) {
    auto answer = host_post_response(proxy, connection, path, std::move(body), std::move(content_type), timeout);
    if (!answer) return std::unexpected(answer.error());
    auto text = answer->body();
    if (!text) return std::unexpected(text.error());
    nlohmann::ordered_json value = nullptr;
    if (auto parsed = base::json::parse_value(*text)) value = std::move(*parsed);
    const auto status = answer->status();
    if (status >= 200 && status <= 299) return value;
    if (value.is_object()) {
        auto error = value.find("error");
        if (error != value.end() && error->is_object()) {
            auto message = error->find("message");
            if (message != error->end() && message->is_string()) return base::fail(message->get<std::string>());
        }
    }
    return base::fail("Runtime request failed (" + std::to_string(status) + ").");
}

namespace {
Result<RuntimeConnection> connection_of(const shell::AppHandle& app) {
    return app.state<Desktop>().runtime_connection();
}
}  // namespace

Result<HostAnswer> host_post_response(const shell::AppHandle& app, std::string_view path, std::string body,
                                      std::string content_type, Timeout timeout) {
    return host_post_response(app.state<Proxy>(), connection_of(app), path, std::move(body),
                              std::move(content_type), timeout);
}

Result<nlohmann::ordered_json> host_post(const shell::AppHandle& app, std::string_view path, std::string body,
                                 std::string content_type, Timeout timeout) {
    return host_post(app.state<Proxy>(), connection_of(app), path, std::move(body), std::move(content_type),
                     timeout);
}

}  // namespace wynd::runtime_proxy
