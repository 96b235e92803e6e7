#include "app/relaunch/restart.hpp"

#include <optional>
#include <unistd.h>

#include "app/relaunch/bundle_executable.hpp"
#include "app/relaunch/command.hpp"
#include "base/executable.hpp"
#include "base/log.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd::relaunch {

namespace {

// The bundle of an executable at <bundle>.app/Contents/MacOS/<name>, the
// bundle being a folder; none otherwise.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable) {
    if (!executable.is_absolute()) return std::nullopt;
    const auto macos = executable.parent_path();
    const auto contents = macos.parent_path();
    const auto bundle = contents.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    if (bundle.extension() != ".app" || bundle.stem().empty()) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::is_directory(bundle, error)) return std::nullopt;
    return bundle;
}

// Starts the helper for `bundle` without waiting for it. On failure the
// error goes to standard error and RELAUNCHING is cleared.
bool start_helper(const shell::AppHandle& app, const std::filesystem::path& bundle,
                  const std::filesystem::path& fallback) {
    auto command = build_relaunch_command(static_cast<std::uint32_t>(::getpid()), bundle, fallback,
                                          macos_diagnostics_log(app));
    auto helper = base::spawn(std::move(command));
    if (!helper) {
        base::write_stderr("Wynd could not launch the macOS relaunch helper: " + helper.error() + "\n");
        RELAUNCHING.store(false);
        return false;
    }
    // Dropping the child neither waits for nor stops it: it outlives us.
    return true;
}

}  // namespace

void restart(const shell::AppHandle& app) {
    if (auto* desktop = desktop_of(app)) {
        desktop->exited.store(true);
        if (desktop->quit_requested.load()) {
            app.exit(0);
            return;
        }
    }
    const auto& executable = base::executable_path();
    if (const auto bundle = executable ? bundle_of(*executable) : std::nullopt) {
        const auto fallback = bundle_executable(*bundle).value_or(*executable);
        if (RELAUNCHING.exchange(true)) return;
        if (start_helper(app, *bundle, fallback)) {
            app.exit(0);
            return;
        }
    }
    app.restart();
}

bool switch_to(const shell::AppHandle& app, const std::filesystem::path& bundle) {
    const auto fallback = bundle_executable(bundle);
    if (!fallback) return false;
    if (RELAUNCHING.exchange(true)) return true;
    if (!start_helper(app, bundle, *fallback)) return false;
    if (auto* desktop = desktop_of(app)) desktop->exited.store(true);
    app.exit(0);
    return true;
}

}  // namespace wynd::relaunch
