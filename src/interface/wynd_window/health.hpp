#pragma once
// The main window's responsiveness monitor: every 5 s, while the default
// interface is current, one pass of the decision machine
// (health_machine.hpp) runs on the main thread; its sheets offer reloading
// the window or restarting Wynd. Stopped for good before quit, restart or an
// update installation.

#include <atomic>
#include <cstdint>

#include "interface/wynd_window/health_machine.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::wynd_window::health {

inline std::atomic<bool> STOPPED{false};
inline std::atomic<bool> STARTED{false};

// Full reset; starts the monitor thread once per process.
void on_built(const shell::AppHandle& app);
void on_first_shown();
void on_reloading(const shell::AppHandle& app);
void on_destroyed(const shell::AppHandle& app);
// Stops the monitor and dismisses its sheet before a quit or restart.
void prepare_shutdown(const shell::AppHandle& app);
// The page cannot display itself: a sheet now, or at a later pass.
void report_display_failure(const shell::AppHandle& app);

// One pass (main thread).
void run_tick(const shell::AppHandle& app);
// A sheet's answer: 1000, 1001 and 1002 for its three buttons, anything else
// for a sheet closed otherwise.
void handle_sheet_response(const shell::AppHandle& app, std::uint64_t prompt_id, health_machine::PromptKind kind,
                           long response);

}  // namespace wynd::wynd_window::health
