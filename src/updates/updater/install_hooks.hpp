#pragma once
// What an installation asks of the windows, which sit above the updater: the
// set-up installs them as the application's InstallHooks. An application
// built without them (a test's) skips these steps: nothing is closed or
// stopped, and no page is handed the fresh runtime's connection.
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

}  // namespace wynd::updater
