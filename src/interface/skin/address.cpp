#include "interface/skin/address.hpp"

#include <wynd/build_settings.hpp>

#include "base/exec/executor.hpp"
#include "base/guarded.hpp"
#include "context/dev_origin.hpp"
#include "context/release_channel/channels.hpp"
#include "interface/dock/dock.hpp"
#include "runtime/desktop.hpp"
#include "runtime/host.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"

namespace wynd::skin {
namespace {

base::Guarded<std::optional<std::string>> extra_origin;
base::Guarded<std::optional<std::string>> test_address;

// The default address's host.
std::string remote_host() {
    auto url = context::read_url(default_address());
    return url && url->host ? *url->host : std::string(WYND_REMOTE_UI_HOST);
}

bool is_address_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_address(std::string_view text) {
    while (!text.empty() && is_address_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_address_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string page_host() { return std::string(shell::DEFAULT_PAGE_SCHEME) + ".localhost"; }

// The preview host setting, "<prefix>([a-z0-9-]+)<suffix>.<domain>", in parts.
struct PreviewForm {
    std::string prefix;
    std::string suffix;
    std::string domain;  // with its leading "."
};

PreviewForm preview_form() {
    constexpr std::string_view setting = WYND_REMOTE_UI_PREVIEW_HOST;
    constexpr std::string_view group = "([a-z0-9-]+)";
    const auto at = setting.find(group);
    const std::string_view after = setting.substr(at + group.size());
    const auto dot = after.find('.');
    return {std::string(setting.substr(0, at)), std::string(after.substr(0, dot)), std::string(after.substr(dot))};
}

bool preview_host(std::string_view host) {
    static const PreviewForm form = preview_form();
    if (!host.ends_with(form.domain)) return false;
    const std::string_view label = host.substr(0, host.size() - form.domain.size());
    if (label.size() <= form.prefix.size() + form.suffix.size()) return false;
    if (!label.starts_with(form.prefix) || !label.ends_with(form.suffix)) return false;
    const std::string_view middle = label.substr(form.prefix.size(), label.size() - form.prefix.size() - form.suffix.size());
    for (char c : middle) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

}  // namespace

std::string default_address() {
    if (auto held = test_address.lock(); held && **held) return ***held;
    return "https://" WYND_REMOTE_UI_HOST "/cobalt/";
}

void set_default_address_for_testing(std::optional<std::string> address) {
    if (auto held = test_address.lock()) **held = std::move(address);
}

Result<context::Url> skin_url(std::string_view text) {
    auto url = context::read_url(trim_address(text));
    if (!url) return base::fail("Enter a valid URL.");
    if (url->has_credentials()) return base::fail("Zoded UD URLs cannot carry a username or password.");
    const std::string host = url->host.value_or("");
    if (url->scheme == "http") {
        if (host != "localhost" && host != "127.0.0.1" && host != "[::1]")
            return base::fail("http:// URLs must be localhost, 127.0.0.1 or [::1]. Use https:// for remote interfaces.");
    } else if (url->scheme == "https") {
        if (host.empty()) return base::fail("Zoded UD URLs need a host.");
        if (host == page_host()) return base::fail("That is Wynd's own address.");
    } else {
        return base::fail("Zoded UD URLs must be https://\u2026, or http:// on localhost.");
    }
    if (auto dev = dev_origin()) {
        std::string_view bare = *dev;
        while (bare.ends_with('/')) bare.remove_suffix(1);
        if (url->origin() == bare)
            return base::fail("That is Wynd's own development address; serve the experimental UI elsewhere.");
    }
    return std::move(*url);
}

Status channel_allows(const context::Url& url) {
    if (release_channel::feature_enabled("skins")) return base::ok();
    const auto fallback = context::read_url(default_address());
    if (fallback && url.origin() == fallback->origin() && url.path == fallback->path) return base::ok();
    return base::fail(std::string(CHANNEL_REFUSAL));
}

bool wynd_ui_deployment(const context::Url& url) {
    if (url.scheme != "https" || !url.host) return false;
    return *url.host == remote_host() || preview_host(*url.host);
}

std::string with_theme(const context::Url& url, std::string_view theme) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& pair : context::read_form_pairs(url.query.value_or(""))) {
        if (pair.first != "theme") kept.push_back(std::move(pair));
    }
    kept.emplace_back("theme", std::string(theme));
    context::Url themed = url;
    themed.query = context::write_form_pairs(kept);
    return themed.href();
}

std::optional<std::string> origin() {
    auto held = extra_origin.lock();
    if (!held) return std::nullopt;
    return **held;
}

void set_extra_origin(std::optional<std::string> value) {
    if (auto held = extra_origin.lock()) **held = std::move(value);
}

std::vector<std::string> base_origins(const std::optional<std::string>& extra) {
    std::vector<std::string> origins{std::string(shell::DEFAULT_PAGE_SCHEME) + "://localhost", "http://" + page_host()};
    if (auto dev = dev_origin()) origins.push_back(*dev);
    if (extra && std::find(origins.begin(), origins.end(), *extra) == origins.end()) origins.push_back(*extra);
    return origins;
}

Status set_runtime_origins(const shell::AppHandle& app, const std::string& origin_text) {
    auto* desktop = desktop_of(app);
    if (desktop == nullptr) return base::fail("Runtime unavailable");
    return desktop->try_set_runtime_origins(base_origins(origin_text));
}

void rollback_origins(const shell::AppHandle& app) {
    set_extra_origin(std::nullopt);
    runtime_proxy::abort_all(app);
    // The remote page set the tile; with its origin withdrawn it goes back.
    dock::reset(app);
    if (desktop_of(app) == nullptr) return;
    // The runtime's host lock may be held for seconds (another origins
    // exchange waits up to 5 s for its answer): the main thread never waits
    // for it, the blocking pool does.
    base::Executor::global().spawn_blocking([app] {
        auto* desktop = desktop_of(app);
        if (desktop == nullptr) return;
        auto host = desktop->host.lock();
        if (!host || !(*host)->has_value()) return;
        if (origin()) return;  // a newer activation owns the runtime's origins now
        (void)(**host)->set_origins(base_origins(std::nullopt));
    });
}

}  // namespace wynd::skin
