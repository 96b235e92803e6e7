#pragma once
// The interface switch as the modules below it see it (the fetch proxy, the
// capture commands, the overlay's displays and islands, the canvas pane):
// which interface is current, whether one is being switched to, which page
// is calling, and the navigation policy of the interface web views. The
// switch owns all of it (interface/skin/); the entry hands this view down
// once, before the first page call, and any thread reads it afterwards.
// Until then no remote interface is current, nothing is being switched,
// every page check refuses and web views get no navigation handlers.
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
struct WindowConfig;
}  // namespace wynd::shell

namespace wynd {

struct InterfaceSwitch {
    // The caller's URL when it is an own page, or the active remote
    // interface's page in `main`; otherwise the refusal.
    std::function<Result<std::string>(const shell::AppHandle&, std::string_view label, std::string_view url)>
        shell_or_page_url;
    std::function<Result<std::string>(const shell::AppHandle&, const shell::WebviewWindow&)> shell_or_page_url_of;
    // Passes only for the active remote interface's page in `main`.
    std::function<Status(const shell::AppHandle&, std::string_view label, std::string_view url)> check_active_page;
    // Passes only for an own page.
    std::function<Status(const shell::AppHandle&, const shell::WebviewWindow&)> require_shell;
    // Passes only for the active remote interface's canvas page, and not
    // while the interfaces are being switched.
    std::function<Status(const shell::AppHandle&, const shell::WebviewWindow&)> require_cobalt_pane;
    // Whether the remote interface is the current one.
    std::function<bool(const shell::AppHandle&)> current;
    // Whether the remote interface is current and its window is up.
    std::function<bool(const shell::AppHandle&)> is_active;
    // Whether the interfaces are being switched now.
    std::function<bool()> transitioning;
    // Gives an interface web view the navigation and new-window handlers.
    std::function<void(const shell::AppHandle&, shell::WindowConfig&)> attach_interface_handlers;
};

// Installs the view (replacing any installed before).
void set_interface_switch(InterfaceSwitch view);

// The installed view.
const InterfaceSwitch& interface_switch();

}  // namespace wynd
