#pragma once
// The render frames of the default interface and their visibility: the
// managed display state (the registry of displays and the overlay's display,
// and the bootstrap script of new frames), the frame identity pages ask for,
// and the `overlay` window on /overlay.html.

#include <atomic>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "displays/macos.hpp"
#include "displays/registry.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd::displays {

// The managed display state: the registry and the initialization script of
// new render frames, each behind its own lock. Either lock, once poisoned,
// makes what needs it fail with "Display registry unavailable".
struct Displays {
    base::Guarded<registry::Registry> registry;
    base::Guarded<std::string> script;
};

// Registers the display state with `script`, follows the desktop's move
// notices and builds the frame of the active interface (hidden until its
// visibility is applied).
Status install(const shell::AppHandle& app, const std::string& script);
// Stores the script for every later frame. "Display registry unavailable"
// without the state or with its lock poisoned.
Status set_script(const shell::AppHandle& app, const std::string& script);
// The registry under its lock, or "Display registry unavailable".
Result<base::Guarded<registry::Registry>::Guard> lock_registry(const shell::AppHandle& app);
// The `bounds` of the display holding the `overlay` frame, for the frame
// `label` ("Not a Lantern frame" unless it is `overlay`; "No display is
// connected" without that display).
Result<islands::geometry::Bounds> frame_bounds(const shell::AppHandle& app, const std::string& label);
// The frame that leads the interface: `overlay`, else `main`, else none.
std::optional<shell::WebviewWindow> leader_render_frame(const shell::AppHandle& app);
// The identity of the calling frame `label`: the registry's `overlay`
// identity ("No display is connected" without one), the fixed `window` one,
// or "Not a Lantern frame". Main thread.
Result<registry::RenderFrameIdentity> render_frame_identity(const shell::AppHandle& app, const std::string& label);
// Builds the `overlay` frame (hidden) unless it exists.
Status open_overlay(const shell::AppHandle& app);
// Focuses the overlay and activates the application; nothing while an update
// is required. "The overlay is unavailable" when there is none.
Status focus_overlay(const shell::AppHandle& app);

}  // namespace wynd::displays

namespace wynd::displays::visibility {

// Whether the render frames are shown.
struct Visibility {
    explicit Visibility(bool initial) : visible(initial) {}
    std::atomic<bool> visible;
};

// The wanted visibility (true when the state is missing).
bool wanted(const shell::AppHandle& app);
// Stores the wanted visibility; a hide also forgets a deferred overlay focus
// and activation. Applies it to every frame only when the boot has settled.
Status set_visible(const shell::AppHandle& app, bool visible);
// Shows or hides one frame and tells its page (`wynd:visibility`).
Status apply(const shell::WebviewWindow& window, bool visible);

}  // namespace wynd::displays::visibility
