#pragma once
// Dragging Wynd's own application bundle out of the overlay, for the user to
// drop into the Accessibility list of System Settings. The drag starts only
// while the left button is held; one session runs at a time, and its end
// reaches the leading page as "wynd:accessibility-drag-end".

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "permissions/accessibility/accessibility.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::accessibility::drag {

inline constexpr std::string_view END_EVENT = "wynd:accessibility-drag-end";
inline constexpr std::string_view WRONG_WINDOW = "Only the overlay can drag Wynd into Accessibility settings.";
inline constexpr std::string_view NOT_STARTED = "Wynd could not start dragging the app.";
inline constexpr std::string_view OFF_MAIN_THREAD = "App drag requires the main thread.";
inline constexpr std::chrono::milliseconds START_WAIT{2000};

// Main thread: starts dragging the bundle at `bundle_path` out of the
// window `overlay`. False when the path is not UTF-8, the left button is
// not held, a session already runs, or the window has nothing to drag
// from; an error text when the window cannot be reached. A visible main
// window on the current workspace is sent to the back first.
std::expected<bool, std::string> start(const shell::AppHandle& app, std::string_view overlay,
                                       const std::string& bundle_path);

// Whether a session of this drag is running. Main thread.
bool active(const shell::AppHandle& app);

// From any thread but the main one: posts `start` to the main thread and
// waits at most `wait` for it (kind "drag" on failure; a start that runs
// after the wait gave up does nothing). Blocking.
std::expected<bool, Error> start_from_elsewhere(const shell::AppHandle& app, std::string_view overlay,
                                                const std::string& bundle_path,
                                                std::chrono::milliseconds wait = START_WAIT);

}  // namespace wynd::accessibility::drag
