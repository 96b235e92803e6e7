#include "interface/links/links.hpp"

#include "base/log.hpp"
#include "context/page_url.hpp"
#include "context/release_channel/channels.hpp"
#include "interface/skin/active.hpp"
#include "interface/skin/own_page.hpp"
#include "interface/skin/switcher.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "runtime/lifecycle.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"
#include "updates/update_enforcement/services.hpp"

namespace wynd::links {

void opened(const shell::AppHandle& app, const std::vector<std::string>& urls) {
    if (update_enforcement::is_blocked(app)) {
        (void)update_enforcement::show_recovery(app);
        return;
    }
    std::optional<context::Url> accepted;
    for (auto it = urls.rbegin(); it != urls.rend() && !accepted; ++it) {
        auto url = context::read_url(*it);
        if (url && release_channel::accepts_scheme(url->scheme)) accepted = std::move(url);
    }
    if (!accepted) return;
    activate_app(app);
    accepted->scheme = std::string(release_channel::scheme());
    const std::string link = accepted->href();

    std::string target = "main";
    if (!skin::is_active(app)) {
        if (auto shown = wynd_window::focus(app); !shown)
            base::write_stderr("Wynd could not show its window for a link: " + shown.error() + "\n");
        target = "window";
    }
    const auto window = app.get_webview_window(target);

    auto* links = app.try_state<Links>();
    if (links == nullptr) return;
    auto held = links->fields.lock();
    if (!held) return;
    if ((*held)->listener == target && !skin::TRANSITIONING.load() && window) {
        if (window->emit(LINK_EVENT, nlohmann::ordered_json{{"url", link}})) return;
    }
    (*held)->last = Held{link, links->clock->now()};
}

Result<nlohmann::ordered_json> link_read(const shell::AppHandle& app, const shell::WebviewWindow& caller) {
    std::string label;
    if (skin::is_active(app)) {
        if (auto page = skin::active_page(app, caller); !page) return base::fail(page.error());
        label = "main";
    } else {
        if (auto own = skin::require_shell(app, caller); !own) return base::fail(own.error());
        if (caller.label() != "window") return base::fail("Only the page shown may read Wynd's links.");
        label = "window";
    }
    auto& links = app.state<Links>();
    auto held = links.fields.lock();
    if (!held) return base::fail("Links unavailable");
    (*held)->listener = label;
    auto last = std::exchange((*held)->last, std::nullopt);
    if (last && links.clock->now() - last->at <= MAX_AGE) return nlohmann::ordered_json(last->url);
    return nlohmann::ordered_json(nullptr);
}

void page_loading(const shell::AppHandle& app, const std::string& label) {
    auto* links = app.try_state<Links>();
    if (links == nullptr) return;
    auto held = links->fields.lock();
    if (held && (*held)->listener == label) (*held)->listener.reset();
}

}  // namespace wynd::links
