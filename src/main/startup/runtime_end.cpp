// The end of a runtime nobody asked to stop: its reader saw its output end.
#include <string>

#include "base/log.hpp"
#include "base/process.hpp"
#include "main/restart_hooks.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/enforcement.hpp"

namespace wynd {
namespace {

// A quit, restart or installation holds `preparing` (or has set its own flag)
// while it stops the runtime, and a block stops it through the emergency
// stop: those ends are theirs.
bool stopping_on_purpose(const shell::AppHandle& app, const Desktop& desktop) {
    return desktop.preparing.load() || desktop.quit_requested.load() || desktop.restarting.load() ||
           desktop.exited.load() || update_enforcement::is_blocked(app);
}

std::string end_text(const base::ExitStatus& status) {
    if (status.exited()) return "exit status " + std::to_string(status.code);
    return "signal " + std::to_string(status.signal);
}

}  // namespace

void runtime_ended(const shell::AppHandle& app, RuntimeId runtime) {
    Desktop* desktop = desktop_of(app);
    if (desktop == nullptr || runtime.serial == 0 || stopping_on_purpose(app, *desktop)) return;
    // Only tried: whoever holds the host lock is replacing or stopping the
    // host and reaps it itself, through the same child handle, so no kill
    // ever reaches a pid reused after the reaping.
    auto slot = desktop->host.try_lock();
    if (!slot || !**slot || (**slot)->id().serial != runtime.serial) return;
    if (stopping_on_purpose(app, *desktop)) return;
    auto status = (**slot)->reap_ended();
    if (!status) return;
    base::write_stderr("Wynd's runtime ended unexpectedly: " + end_text(*status) + "\n");
}

}  // namespace wynd
