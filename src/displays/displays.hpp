#pragma once
// The render frames of the default interface and their visibility, as far as
// the application core uses them. The frame registry proper (displays,
// per-display frames, topology) is built with the overlay subsystem; until
// then there is one frame, the `overlay` window on /overlay.html.

#include <atomic>
#include <string>

#include "base/error.hpp"
#include "base/guarded.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd::displays {

// The registry: the initialization script of new render frames.
struct Registry {
    base::Guarded<std::string> script;
};

// Registers the registry with `script` and builds the frame of the active
// interface (hidden until its visibility is applied).
Status install(const shell::AppHandle& app, const std::string& script);
// Stores the script for every later frame. "Display registry unavailable"
// without the registry.
Status set_script(const shell::AppHandle& app, const std::string& script);
// Builds the `overlay` frame (hidden) unless it exists.
Status open_overlay(const shell::AppHandle& app);
// Focuses the overlay and activates the application; nothing while an update
// is required. "The overlay is unavailable" when there is none.
Status focus_overlay(const shell::AppHandle& app);

namespace macos {
void stop();
}  // namespace macos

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
