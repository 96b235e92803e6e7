#include "shell/channel.hpp"

#include <charconv>

#include "shell/core.hpp"

namespace wynd::shell {

namespace {
constexpr std::string_view prefix = "__WYND_CHANNEL__:";

Result<ChannelId> refuse(std::string_view text) {
    return base::fail("The channel reference " + std::string(text) + " is not valid.");
}
}  // namespace

Result<ChannelId> parse_channel_reference(std::string_view text) {
    if (!text.starts_with(prefix)) return refuse(text);
    std::string_view digits = text.substr(prefix.size());
    if (digits.empty() || digits.size() > 20) return refuse(text);
    for (char c : digits)
        if (c < '0' || c > '9') return refuse(text);
    ChannelId id = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size()) return refuse(text);
    return id;
}

Result<ChannelId> channel_id_of(const Json& value) {
    if (value.is_string()) return parse_channel_reference(std::string_view(value.get_ref<const std::string&>()));
    if (value.is_number_unsigned()) return value.get<ChannelId>();
    return refuse(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string channel_reference(ChannelId id) { return std::string(prefix) + std::to_string(id); }

Channel::Channel(std::weak_ptr<AppCore> core, std::string webview_label, ChannelId id)
    : core_(std::move(core)), webview_label_(std::move(webview_label)), id_(id) {
    if (auto app = core_.lock()) generation_ = app->channel_generation(webview_label_);
}

Status Channel::send(Json message) const { return send_body(std::move(message)); }
Status Channel::send_bytes(Bytes bytes) const { return send_body(std::move(bytes)); }

Status Channel::send_body(Body body) const {
    auto app = core_.lock();
    if (!app) return base::fail("The page closed the channel.");
    return app->send_channel(webview_label_, id_, generation_, std::move(body));
}

std::uint64_t Channel::queued_bytes() const {
    auto app = core_.lock();
    return app ? app->channel_queued_bytes(webview_label_, id_, generation_) : 0;
}

void Channel::when_queued_below(std::uint64_t limit, std::function<void()> wake) const {
    auto app = core_.lock();
    if (!app) {
        wake();
        return;
    }
    app->when_channel_below(webview_label_, id_, generation_, limit, std::move(wake));
}

}  // namespace wynd::shell
