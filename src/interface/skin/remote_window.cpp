#include "interface/skin/remote_window.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "canvas/marlo_pane/pane.hpp"
#include "context/bootstrap/pieces.hpp"
#include "context/own_origins.hpp"
#include "interface/dock/dock.hpp"
#include "interface/skin/address.hpp"
#include "interface/skin/escape_menu.hpp"
#include "interface/skin/own_page.hpp"
#include "interface/skin/page_client.hpp"
#include "interface/skin/switcher.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/displays/macos.hpp"
#include "overlay/islands/glass.hpp"
#include "overlay/islands/platform.hpp"
#include "runtime/runtime_proxy/proxy.hpp"
#include "shell/app.hpp"
#include "updates/updater/bootstrap.hpp"

namespace wynd::skin {
namespace {

// Empty, or Unicode white space only.
bool only_white_space(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (!base::is_white_space(base::next_code_point(text, at))) return false;
    }
    return true;
}

bool valid_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (base::next_code_point(text, at) < 0) return false;
    }
    return true;
}

std::string json_text(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> bypass_token() {
    const char* value = std::getenv("WYND_SKIN_BYPASS_SECRET");
    if (value == nullptr || !valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::string bypass_address(const context::Url& address, const std::optional<std::string>& token) {
    if (!token || only_white_space(*token) || !wynd_ui_deployment(address)) return address.href();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto& pair : context::read_form_pairs(address.query.value_or(""))) {
        if (pair.first != BYPASS_KEY && pair.first != BYPASS_COOKIE_KEY) pairs.push_back(std::move(pair));
    }
    pairs.emplace_back(std::string(BYPASS_KEY), *token);
    pairs.emplace_back(std::string(BYPASS_COOKIE_KEY), "true");
    context::Url rewritten = address;
    rewritten.query = context::write_form_pairs(pairs);
    return rewritten.href();
}

std::string experimental_script(const RuntimeConnection& connection, const context::Url& address) {
    using bootstrap::piece;
    const std::string origin = json_text(address.origin());
    nlohmann::ordered_json link{{"url", connection.url}, {"token", connection.token}};
    std::string script;
    script.reserve(64 * 1024);
    // The token and the bridges are for the remote interface's origin only:
    // a load that ends elsewhere (another host's sign-in page) is given up,
    // and must not have seen them first.
    script += "if(location.origin===" + origin + "){\n";
    script += "window.__WYND_CONNECTION__=" + link.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ";\n";
    script += piece("invoke");
    script += piece("runtime");
    script += piece("skin");
    script += piece("islands");
    script += islands::glass::enabled() ? "window.__WYND_ISLANDS__.nativeGlass=true;\n"
                                        : "window.__WYND_ISLANDS__.nativeGlass=false;\n";
    script += piece("remote_window");
    script += piece("appearance");
    script += piece("remote_desktop");
    script += updater::experimental_bridge();
    script += piece("capture");
    script += piece("app");
    script += piece("links");
    script += piece("dock");
    script += piece("menu_bar");
    script += piece("notifications");
    script += piece("screen_recording");
    if (cobalt_pane_page(address)) {
        script += "if(location.origin===" + origin +
                  "&&(location.pathname==='/cobalt'||location.pathname==='/cobalt/')){\n";
        script += piece("marlo_pane");
        script += "}\n";
    }
    if (address.scheme == "https") script += piece("fetch_shim");
    script += page_client("page_client");
    script += "}\n";
    return script;
}

Status open_experimental_main(const shell::AppHandle& app, const context::Url& address, const std::string& script) {
    shell::WindowConfig config;
    config.label = std::string(MAIN);
    config.url = bypass_address(address, bypass_token());
    config.title = "Wynd";
    config.visible = false;
    config.focused = false;
    config.decorations = false;
    config.transparent = true;
    config.desktop_overlay = true;
    config.resizable = false;
    config.init_scripts = {script};
    attach_interface_handlers(app, config);
    // A server redirect of a navigation that was allowed is followed, so
    // that the load finishes where it ends and the load watch judges it
    // (refusing it would fail the load and leave the target unjudged).
    config.navigation_handler = [policy = config.navigation_handler](const shell::NavigationRequest& request) {
        if (request.main_frame && request.redirect) return true;
        return policy(request);
    };
    config.page_load_handler = [weak = std::weak_ptr<shell::AppCore>(app.core())](const std::string&,
                                                                                  const shell::PageLoadEvent& event) {
        auto core = weak.lock();
        if (!core) return;
        main_page_load(shell::AppHandle(std::move(core)), event);
    };
    auto window = app.create_window(std::move(config));
    if (!window) return base::fail(window.error());
    if (auto ignored = islands::platform::ignore_input(app, std::string(MAIN)); !ignored) return ignored;
    if (auto shown = window->show(); !shown) return shown;
    if (auto floated = displays::macos::set_floating(app, std::string(MAIN), true); !floated)
        return base::fail(floated.error());
    if (auto fitted = displays::fit_main_to_primary(app); !fitted) return fitted;
    return show_escape_menu(app, address);
}

void main_page_load(const shell::AppHandle& app, const shell::PageLoadEvent& event) {
    if (event.phase == shell::PageLoadEvent::Phase::started) {
        marlo_pane::mac::close_alpha(app);
        runtime_proxy::abort_all(app);
        // The links and the notification consumer hear the load from the
        // application's page-load hook, which runs right after this one.
        dock::reset(app);
        const std::uint64_t id = LOADS.fetch_add(1) + 1;
        LOADING.store(id);
        queue_main(app, LOAD_LIMIT, [app, id] {
            std::uint64_t expected = id;
            if (LOADING.compare_exchange_strong(expected, 0)) abandon(app);
        });
        return;
    }
    auto url = shell::WebviewWindow(app.core(), std::string(MAIN)).url();
    LOADING.store(0);
    // A failed load may still finish on the right address with the engine's
    // error page: it counts as not loaded.
    if (!url || event.failed) return abandon(app);
    const auto expected = origin();
    if (!expected || *expected != serialize_origin(*url)) abandon(app);
}

}  // namespace wynd::skin
