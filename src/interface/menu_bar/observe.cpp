#include "interface/menu_bar/observe.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "base/log.hpp"
#include "interface/menu_bar/state.hpp"
#include "interface/skin/preference.hpp"
#include "shell/app.hpp"

namespace wynd::menu_bar::macos {
namespace {

// The last state told to the overlay page; only the main thread touches it.
struct MenuBarTold {
    std::optional<MenuBarState> state;
};

// The application being followed; only the main thread touches it.
std::weak_ptr<shell::AppCore> observer;

}  // namespace

void publish(const shell::AppHandle& app) {
    if (skin::current(app)) return;
    auto state = read(app);
    if (!state) return;
    if (!app.try_state<MenuBarTold>()) app.manage<MenuBarTold>();
    auto& told = app.state<MenuBarTold>();
    if (told.state && *told.state == *state) return;
    // Without an overlay page nobody listens; it reads the state when it comes.
    auto overlay = app.get_webview_window("overlay");
    if (!overlay) return;
    if (auto sent = overlay->emit("wynd://menu-bar", to_json(*state)); !sent) {
        base::write_stderr("Wynd could not tell the overlay where its menu bar icon is: " + sent.error() + "\n");
        return;
    }
    told.state = *state;
}

Status observe(const shell::AppHandle& app) {
    if (!app.is_main_thread()) return base::fail("Menu bar observation requires the main thread");
    stop();
    const std::weak_ptr<shell::AppCore> weak = app.core();
    // The desktop reports from inside its own handling of the change; the
    // measurement waits for a later turn of the loop, when it is done.
    app.facilities().status_items.on_place_change([weak] {
        auto core = weak.lock();
        if (!core) return;
        shell::AppHandle handle(std::move(core));
        (void)handle.run_on_main_thread([weak] {
            if (auto later = weak.lock()) publish(shell::AppHandle(std::move(later)));
        });
    });
    observer = weak;
    return base::ok();
}

void stop() {
    auto core = std::exchange(observer, {}).lock();
    if (core) shell::AppHandle(std::move(core)).facilities().status_items.on_place_change({});
}

}  // namespace wynd::menu_bar::macos
