#include "updates/updater/install_hooks.hpp"

#include <utility>

#include "base/hook.hpp"

namespace wynd::updater {
namespace {

base::Hook<InstallHooks>& hooks() {
    static base::Hook<InstallHooks> hook{InstallHooks{
        .close_preview = [] {},
        .leader_frame = [](const shell::AppHandle&) -> std::optional<shell::WebviewWindow> { return std::nullopt; },
        .hand_connection = [](const shell::AppHandle&, const shell::WebviewWindow&, std::string) -> Status {
            return base::ok();
        },
        .before_restart = [](const shell::AppHandle&) {},
    }};
    return hook;
}

}  // namespace

void set_install_hooks(InstallHooks value) { hooks().install(std::move(value)); }

const InstallHooks& install_hooks() { return hooks().get(); }

}  // namespace wynd::updater
