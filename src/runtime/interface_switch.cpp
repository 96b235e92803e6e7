#include "runtime/interface_switch.hpp"

#include <atomic>
#include <deque>
#include <mutex>

#include "shell/window.hpp"

namespace wynd {
namespace {

constexpr std::string_view NOT_INSTALLED = "Wynd cannot tell which page is calling.";

InterfaceSwitch refusing() {
    return {
        .shell_or_page_url = [](const shell::AppHandle&, std::string_view, std::string_view) -> Result<std::string> {
            return base::fail(std::string(NOT_INSTALLED));
        },
        .shell_or_page_url_of = [](const shell::AppHandle&, const shell::WebviewWindow&) -> Result<std::string> {
            return base::fail(std::string(NOT_INSTALLED));
        },
        .check_active_page = [](const shell::AppHandle&, std::string_view, std::string_view) -> Status {
            return base::fail(std::string(NOT_INSTALLED));
        },
        .require_shell = [](const shell::AppHandle&, const shell::WebviewWindow&) -> Status {
            return base::fail(std::string(NOT_INSTALLED));
        },
        .require_cobalt_pane = [](const shell::AppHandle&, const shell::WebviewWindow&) -> Status {
            return base::fail(std::string(NOT_INSTALLED));
        },
        .current = [](const shell::AppHandle&) { return false; },
        .is_active = [](const shell::AppHandle&) { return false; },
        .transitioning = [] { return false; },
        .attach_interface_handlers = [](const shell::AppHandle&, shell::WindowConfig&) {},
    };
}

// Every view installed stays for the life of the process (there are one or
// two: the entry's, a test program's), so a reader's reference never dangles
// when a later one replaces it.
struct Installed {
    std::mutex lock;
    std::deque<InterfaceSwitch> views{refusing()};
    std::atomic<const InterfaceSwitch*> current{&views.front()};
};

Installed& installed() {
    static Installed instance;
    return instance;
}

}  // namespace

void set_interface_switch(InterfaceSwitch view) {
    auto& state = installed();
    std::lock_guard held(state.lock);
    state.current.store(&state.views.emplace_back(std::move(view)), std::memory_order_release);
}

const InterfaceSwitch& interface_switch() { return *installed().current.load(std::memory_order_acquire); }

}  // namespace wynd
