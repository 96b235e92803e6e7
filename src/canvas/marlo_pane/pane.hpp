#pragma once
// The canvas pane: one web view of the desktop's pane facility showing the
// canvas editor over a rectangle of a host page, kept in one main-thread
// slot for the whole process. This file holds the pane record, the updates
// host pages send, mounting, placing and the visibility rule, the shown
// state told to the runtime as host frames, the status told to the host
// page as `wynd:marlo-pane`, and the application menu's Board item.
//
// Everything here runs on the main thread. Operations the application
// starts (updates, the menu, window events) borrow the slot and never nest;
// callbacks of the view (navigation.cpp) that find the slot borrowed do
// nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "canvas/marlo_pane/records.hpp"
#include "platform/pane_views.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd::marlo_pane::mac {

inline constexpr std::string_view LOADING = "loading";
inline constexpr std::string_view READY = "ready";
inline constexpr std::string_view WAITING = "waiting";
inline constexpr std::string_view UNAVAILABLE = "unavailable";

inline constexpr std::string_view INVALID_CANVAS = "Open a valid MARLO canvas.";
inline constexpr std::string_view PANE_EVENT = "wynd:marlo-pane";
inline constexpr std::string_view BOARD_EVENT = "wynd:marlo-pane-board";
inline constexpr std::string_view BOARD_ITEM = "view:set-panel:{\"panel\":\"canvas\"}";

class Navigation;

struct Pane {
    Target target;
    std::optional<std::string> session;
    platform::PaneViewId view = 0;
    std::shared_ptr<Navigation> delegate;
    std::string_view status = LOADING;
    std::uint64_t navigation_count = 0;
    Surface surface = Surface::Window;
    bool last_shown = false;
    bool at_target = false;
    bool navigating = false;
    bool placed = false;
    bool sign_in_asked = false;
    int sign_in_hold = 0;
};

// The slot and its in-use flag (main thread only).
struct PaneSlot {
    std::optional<Pane> pane;
    bool in_use = false;
};
PaneSlot& PANE();

// A borrow of the slot for one operation; `ok()` is false when another
// operation holds it.
class Borrow {
public:
    Borrow();
    ~Borrow();
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    bool ok() const { return held_; }
    std::optional<Pane>& slot() { return PANE().pane; }

private:
    bool held_ = false;
};

// Checks a "warm" or "open" address, then posts the update to the main
// thread, where it is applied while the host web view still exists. Fails
// with INVALID_CANVAS (pane untouched) or the shell's error text.
Status update(const shell::AppHandle& app, const shell::WebviewWindow& host, Surface surface, Update update);
// Carries out one update on the slot.
void apply(const shell::AppHandle& app, const std::string& host, Surface surface, const Update& update);

Result<Pane> mount(const shell::AppHandle& app, const std::string& host, Surface surface, const Target& target);
void place(const shell::AppHandle& app, Pane& pane, const std::optional<quick_look::CssViewportRect>& bounds);
// The visibility rule: visible exactly when placed, not held for sign-in,
// and "ready" or "waiting".
void show(const shell::AppHandle& app, Pane& pane);
bool shown(const shell::AppHandle& app, const Pane& pane);
// Loads an editor address with its query replaced by "webmcp=1"; anything
// else is not loaded.
void load(const shell::AppHandle& app, platform::PaneViewId view, std::string_view address);
bool at_target(const shell::AppHandle& app, const Pane& pane);
void reconcile(const shell::AppHandle& app, Pane& pane);
void report_status(const shell::AppHandle& app, const Pane& pane);
// Queues `window.dispatchEvent(new CustomEvent(name,{detail}))` for the
// surface's web view, evaluated only when its page passes the surface check.
void emit(const shell::AppHandle& app, Surface surface, std::string_view name, const Json& detail);
// Points the pane views at the editor's own website data folders. Called
// before anything reaches that store (a view mounted, its records fetched):
// the store is made on first use and keeps the folders it was made with.
void use_pane_store(const shell::AppHandle& app);
// Takes the pane down and empties the slot.
void detach(const shell::AppHandle& app, std::optional<Pane>& slot);
// Detaches a pane of the given surface (the app's own operations).
void detach_surface(const shell::AppHandle& app, Surface surface);

void close(const shell::AppHandle& app);        // `window` destroyed
void close_alpha(const shell::AppHandle& app);  // `main` destroyed

void sync_board_shortcut(const shell::AppHandle& app, Surface surface);
// Main thread, with the remote interface current: the application menu's
// Board item (`BOARD_ITEM`) is shown unchecked, and enabled when a canvas
// session shows in the main window. The menus sit above the pane, so the
// entry installs it (main/hooks.cpp); until then no item follows.
void set_board_item_hook(std::function<void(const shell::AppHandle&, bool enabled)> hook);
void board_shortcut(const shell::AppHandle& app);

// The desktop shuts down: the pane and the downloads are dropped.
void shutdown(const shell::AppHandle& app);

// The host frame for `pane` as it is now.
Json host_frame(const Pane& pane, bool shown);

}  // namespace wynd::marlo_pane::mac
