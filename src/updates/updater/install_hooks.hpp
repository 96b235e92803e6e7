#pragma once
// What an installation asks of the windows, which sit above the updater,
// handed down once per process (main/hooks.cpp). Until then these steps do
// nothing: nothing is closed or stopped, there is no leading frame, and no
// page is handed the fresh runtime's connection.
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "shell/window.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

struct InstallHooks {
    // Main thread: closes the preview panel (Quick Look) before the
    // application hides, and when the update enforcement stops work.
    std::function<void()> close_preview;
    // The frame that leads the interface (the overlay, else the main
    // window), or none: it is brought forward when the application shows
    // itself again and handed the connection of a restored runtime.
    std::function<std::optional<shell::WebviewWindow>(const shell::AppHandle&)> leader_frame;
    // Main thread: evaluates a script that carries the runtime's connection
    // in `frame`, only when the frame's page may receive it.
    std::function<Status(const shell::AppHandle&, const shell::WebviewWindow& frame, std::string script)>
        hand_connection;
    // Stops the main window's health monitor before the restart.
    std::function<void(const shell::AppHandle&)> before_restart;
};

// Installs the hooks (replacing any installed before).
void set_install_hooks(InstallHooks hooks);

// The installed hooks; every member is set.
const InstallHooks& install_hooks();

}  // namespace wynd::updater
