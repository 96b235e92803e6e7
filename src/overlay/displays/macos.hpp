#pragma once
// The native side of the render frames: reaching a frame's native window,
// making it floating or normal, sizing it to a display, putting a displaced
// frame back, reading the displays in the global space, and the floating
// stacking of the frames as a group. Main thread only.
//
// The file keeps the name of the system it was first written for; every call
// goes through the desktop's screens and native-windows facilities, which on
// Linux speak X11 and hand over rectangles in the same space. That space has
// its origin at the bottom-left corner of the primary screen, y upward; with top = the primary screen's y plus its height, a
// rectangle is carried between it and the global space by y' = top - y - h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "overlay/islands/geometry.hpp"
#include "platform/native_windows.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::displays::macos {

// Window levels and the collection behaviour bits used here.
inline constexpr std::int64_t FLOATING_LEVEL = 3;
inline constexpr std::int64_t NORMAL_LEVEL = 0;
inline constexpr std::uint64_t JOINS_ALL_SPACES = 1;
inline constexpr std::uint64_t IGNORES_CYCLE = 64;
inline constexpr std::uint64_t FULL_SCREEN_PRIMARY = 128;
inline constexpr std::uint64_t FULL_SCREEN_AUXILIARY = 256;
inline constexpr std::uint64_t FULL_SCREEN_NONE = 512;
inline constexpr std::uint64_t FLOATING_BEHAVIOUR = JOINS_ALL_SPACES | IGNORES_CYCLE | FULL_SCREEN_NONE;  // 577

// Set only while size_render_frame itself moves a window, so that the move
// notice it causes is not taken for a displacement.
inline thread_local bool APPLYING_FRAME = false;
// Set while restore_if_displaced puts a frame back, so that the restore is
// counted against the frame's bound rather than taken for a new size.
inline thread_local bool RESTORING_FRAME = false;

// A frame's native window, as reached on the main thread.
struct NativeWindow {
    std::string label;
    platform::WindowAttributes attributes;
};

// "Window attributes require the main thread" off it; the desktop's error
// when the window is gone.
Result<NativeWindow> native(const shell::AppHandle& app, const std::string& label);
// Level 3 and behaviour 577, or level 0 and behaviour 512; a visible window
// comes to the front. Whether it floats afterwards.
Result<bool> set_floating(const shell::AppHandle& app, const std::string& label, bool floating);
// Not movable, not opaque, no shadow, full-screen none; then the window's
// frame set to `bounds` (global space) unless every value is within half a
// point already.
Status size_render_frame(const shell::AppHandle& app, const std::string& label,
                         const islands::geometry::Bounds& bounds);
// A move notice: the `overlay` frame goes back to its display's bounds, the
// `main` frame to the primary display's; failures are printed. A frame is
// put back at most 3 times within 2 s: after that it stays where the window
// manager keeps it until the frames are next sized on purpose.
void restore_if_displaced(const shell::AppHandle& app, const std::string& label);
// Sends the desktop's move notices to restore_if_displaced.
void observe_moves(const shell::AppHandle& app);
// The screen's display id (its number in decimal), or "Display has no
// NSScreenNumber".
Result<std::string> screen_id(const platform::Screen& screen);
// The displays in the global space, primary first.
Result<std::vector<islands::geometry::Display>> displays(const shell::AppHandle& app);

// The display observer (`WyndDisplayObserver`): screen changes reconcile
// the frames from a posted main-thread task and then tell the `window` page;
// activity changes tell the `overlay` page; window moves put displaced
// frames back, and `window` moving to another display tells its page.
// "Display observation requires the main thread" off it.
Status observe(const shell::AppHandle& app);
// Sends `wynd:displays-changed` to the `window` page; errors are dropped.
void displays_changed(const shell::AppHandle& app);
// Unsubscribes the display observer.
void stop();

struct DisplayFact {
    std::string id;
    bool builtin = false;
};
struct DisplayFacts {
    std::vector<DisplayFact> displays;
    std::string wynd_display_id;
    std::optional<std::uint32_t> inches;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1;
};
// Written with the keys of every object in ascending byte order.
void to_json(islands::geometry::Json& json, const DisplayFacts& facts);
// Whole inches of a diagonal in millimetres (halves away from zero), kept
// only from 1 to 500.
std::optional<std::uint32_t> inches(double width_mm, double height_mm);
// The displays and the one that shows Lantern. Main thread.
Result<DisplayFacts> display_facts(const shell::AppHandle& app);
// The page command's body: the facts read on the main thread within 2 s,
// or "Wynd could not read the displays". Not on the main thread.
Result<islands::geometry::Json> display_facts_command(const shell::AppHandle& app);

}  // namespace wynd::displays::macos

namespace wynd::displays {

// Floats every `main` and `overlay` frame (true), or puts the floating ones
// back to the normal level (false).
Result<bool> set_frame_stacking(const shell::AppHandle& app, bool enabled);
// Floats every `main` and `overlay` frame that does not float yet.
Status apply_frame_stacking(const shell::AppHandle& app);
// Unminimizes, floats and brings a frame to the front; failures are printed.
void raise_render_frame(const shell::AppHandle& app, const std::string& label);

}  // namespace wynd::displays
