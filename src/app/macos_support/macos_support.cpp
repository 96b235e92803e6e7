#include "app/macos_support/macos_support.hpp"

#include <string>

#include "app/opener/opener.hpp"
#include "app/startup_alert/choose.hpp"
#include "shell/app.hpp"

namespace wynd::macos_support {

bool admit_version(const OsVersion& version, const UrlOpener& open_url) {
    if (version.major >= 15) return true;
    const std::string running = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                                std::to_string(version.patch);
    const std::string detail =
        "This Mac is running macOS " + running +
        ". Update macOS in System Settings > General > Software Update, then open Wynd again.\n\nIf no "
        "compatible upgrade is offered, Wynd cannot run on this Mac. Your existing Wynd conversations and "
        "files have not been changed.";
    const auto choice = startup_alert::choose("Wynd requires macOS 15 Sequoia or later", detail,
                                              {"Open Software Update", "Quit"}, true);
    if (choice == 0) {
        const bool opened =
            open_url && open_url("x-apple.systempreferences:com.apple.preferences.softwareupdate");
        if (!opened) {
            startup_alert::choose(
                "Couldn't open Software Update",
                "Open System Settings from the Apple menu, then choose General > Software Update. "
                "Update to macOS 15 Sequoia or later before opening Wynd again.",
                {"Quit"}, false);
        }
    }
    return false;
}

bool admit(const shell::AppHandle& app) {
    return admit_version(app.facilities().os_version.current(), [&app](const std::string& url) {
        auto opened = opener::open_url(app, url);
        return opened && *opened;
    });
}

}  // namespace wynd::macos_support
