// The page commands `runtime_fetch` and `runtime_fetch_abort` on the
// application: the caller-page check, the Desktop's connection and the
// page's channel around the fetch proxy.
#include <limits>

#include "runtime/desktop.hpp"
#include "runtime/interface_switch.hpp"
#include "runtime/runtime_proxy/fetch.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"

namespace wynd::runtime_proxy {
namespace {

// A page channel as a relay's sink.
class ChannelSink final : public FetchSink {
public:
    explicit ChannelSink(shell::Channel channel) : channel_(std::move(channel)) {}

    Status send_json(const nlohmann::ordered_json& message) override { return channel_.send(message); }
    Status send_bytes(std::string_view chunk) override {
        return channel_.send_bytes(shell::to_bytes(chunk));
    }
    std::uint64_t pending_bytes() const override { return channel_.queued_bytes(); }
    void when_below(std::uint64_t limit, std::function<void()> wake) override {
        channel_.when_queued_below(limit, std::move(wake));
    }

private:
    shell::Channel channel_;
};

}  // namespace

Result<nlohmann::ordered_json> runtime_fetch(const shell::AppHandle& app, const shell::InvokeRequest& request) {
    if (auto page = interface_switch().shell_or_page_url(app, request.webview_label, request.url); !page) {
        return std::unexpected(page.error());
    }
    auto& proxy = app.state<Proxy>();
    auto connection = app.state<Desktop>().runtime_connection();
    return accept_fetch(proxy, request.webview_label, request.header(REQUEST_HEADER), connection, request.payload,
                        [&](const std::string& reference) -> Result<std::shared_ptr<FetchSink>> {
                            auto channel = app.channel(request, nlohmann::ordered_json(reference));
                            if (!channel) return std::unexpected(channel.error());
                            return std::make_shared<ChannelSink>(std::move(*channel));
                        });
}

Result<nlohmann::ordered_json> runtime_fetch_abort(const shell::AppHandle& app, const shell::InvokeRequest& request) {
    if (auto page = interface_switch().shell_or_page_url(app, request.webview_label, request.url); !page) {
        return std::unexpected(page.error());
    }
    const auto* args = request.json();
    const nlohmann::ordered_json* id = nullptr;
    if (args && args->is_object()) {
        auto it = args->find("id");
        if (it != args->end()) id = &*it;
    }
    if (!id || !id->is_number_unsigned()) {
        if (!(id && id->is_number_integer() && id->get<std::int64_t>() >= 0)) {
            return base::fail("invalid args `id` for command `runtime_fetch_abort`: expected an unsigned 64-bit number.");
        }
    }
    auto& proxy = app.state<Proxy>();
    if (auto aborted = abort_fetch(proxy, request.webview_label, id->get<std::uint64_t>()); !aborted) {
        return std::unexpected(aborted.error());
    }
    return nlohmann::ordered_json(nullptr);
}

}  // namespace wynd::runtime_proxy
