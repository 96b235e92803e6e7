#pragma once
// The render frames of the default interface and their visibility: the
// managed display state (the registry of displays and the overlay's display,
// and the bootstrap script of new frames), the frame identity pages ask for,
// and the `overlay` window on /overlay.html.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "overlay/displays/macos.hpp"
#include "overlay/displays/registry.hpp"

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
    // The frames a window manager moved, by window number: when each was
    // put back lately, and whether it is left where it is (macos.cpp).
    // Main thread only.
    struct Restores {
        std::deque<std::chrono::steady_clock::time_point> at;
        bool settled = false;
    };
    std::map<std::uint64_t, Restores> restores;
};

// What else starts over when a render frame's page starts loading, before
// the islands do: the status-item menu drops the render that page made. The
// menu sits above the displays, so the entry installs it (main/hooks.cpp);
// until then nothing else does.
void set_page_loading_hook(std::function<void(const shell::AppHandle&, const std::string& label)> hook);

// Registers the display state with `script`, the display observer, and
// reconciles the frames for the first time.
Status install(const shell::AppHandle& app, const std::string& script);
// Refits `main` while the remote interface is switched on; otherwise, unless
// an update is required, a switch runs or the remote interface is current,
// reconciles the `overlay` frame.
Status reconcile(const shell::AppHandle& app);
// Builds the `overlay` frame when missing, stores the new registry, sizes
// the frame to its display and publishes the topology.
Status reconcile_frames(const shell::AppHandle& app);
// Sizes `main` to the primary display and gives that display alone to the
// window observer and then to the islands, with `main` as their one frame.
Status fit_main_to_primary(const shell::AppHandle& app);
// Stores `next` and sizes the overlay to its display; `old` back when
// sizing fails.
Status commit_then_size(const shell::AppHandle& app, const shell::WebviewWindow& overlay,
                        const registry::Registry& old, const registry::Registry& next);
// Hands the displays to the window observer and the islands, publishes the
// identity and shows the overlay; failures are printed.
void publish_topology(const shell::AppHandle& app, const shell::WebviewWindow& overlay,
                      const registry::Registry& registry);
// Sets the identity in the frame's page and sends `wynd:render-frame`.
Status publish(const shell::WebviewWindow& frame, const registry::RenderFrameIdentity& identity);
// The identity script: window.__WYND_RENDER_FRAME__.identity=J;window.dispatchEvent(
// new CustomEvent('wynd:render-frame',{detail:J}));
std::string identity_script(const registry::RenderFrameIdentity& identity);
// The `overlay` frame's initialization script: the bootstrap script, the
// pane flag and the render-frame bridge with `identity`.
std::string overlay_script(const std::string& bootstrap, const registry::RenderFrameIdentity& identity);
// An interface switch: a fresh island host, frames shown, an empty registry.
Status reset(const shell::AppHandle& app);
// The page command: moves the `overlay` frame (`label` is the caller's) to
// the display `display_id`.
Status render_frame_move(const shell::AppHandle& app, const std::string& label, const std::string& display_id);
// The main window's focus, given by the caller: the main window's module
// stands above this one and uses it.
using FocusWindow = Status (*)(const shell::AppHandle& app);
// The page command: focuses the main window through `focus_window` (its
// error is the answer) or the overlay.
Status focus_render_frame(const shell::AppHandle& app, registry::RenderFrameKind kind, FocusWindow focus_window);
// Whether a newer-store refusal holds and no copy is in use.
bool store_hold();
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
// Unminimizes and focuses the overlay and activates the application;
// nothing (success) while an update is required or a store hold is in
// force. "The overlay is unavailable" when there is none.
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
// and activation and the relaunch focus. Applies it to every frame but
// `window` (all are tried; the last failure is the answer) and tells the
// islands, unless the runtime is starting or a store hold is in force.
Status set_visible(const shell::AppHandle& app, bool visible);
// Shows or hides one frame (a hidden one ignores the mouse first), notes
// its presence and tells its page (`wynd:visibility`).
Status apply(const shell::WebviewWindow& window, bool visible);

}  // namespace wynd::displays::visibility
