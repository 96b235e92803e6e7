#include "runtime/interface_switch.hpp"

#include "base/hook.hpp"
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

base::Hook<InterfaceSwitch>& installed() {
    static base::Hook<InterfaceSwitch> hook{refusing()};
    return hook;
}

}  // namespace

void set_interface_switch(InterfaceSwitch view) { installed().install(std::move(view)); }

const InterfaceSwitch& interface_switch() { return installed().get(); }

}  // namespace wynd
