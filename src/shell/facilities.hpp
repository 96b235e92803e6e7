#pragma once
// The desktop facilities a backend hands out, one reference each. Each
// facility is an interface of its own (src/platform/), implemented by every
// backend in a file of its own. Any thread may read the struct; each
// facility lives as long as the backend, and its members say which threads
// may call them.
//
// A backend fills the struct with designated initializers. The first
// facilities have no default: every desktop must give them. The rest
// default to the facility of a desktop without it (see its header), so a
// backend that lacks one leaves it out.

#include "platform/about_window.hpp"
#include "platform/activity.hpp"
#include "platform/dictation.hpp"
#include "platform/dock.hpp"
#include "platform/drag.hpp"
#include "platform/glass_views.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/input_shape.hpp"
#include "platform/menus.hpp"
#include "platform/native_windows.hpp"
#include "platform/network.hpp"
#include "platform/notification_center.hpp"
#include "platform/os_version.hpp"
#include "platform/pane_views.hpp"
#include "platform/pasteboard.hpp"
#include "platform/pointer.hpp"
#include "platform/preview_panel.hpp"
#include "platform/privacy.hpp"
#include "platform/processes.hpp"
#include "platform/screen_capture.hpp"
#include "platform/screens.hpp"
#include "platform/status_items.hpp"
#include "platform/theme.hpp"
#include "platform/wake.hpp"
#include "platform/window_list.hpp"
#include "platform/workspace.hpp"

namespace wynd::shell {

// The facility `F` of a desktop without it: its interface's own answers,
// one shared instance (they keep no state).
template <class F>
F& without_facility() {
    static F none;
    return none;
}

struct Facilities {
    // --- every desktop gives these ---
    platform::Workspace& workspace;
    platform::OsVersionFacts& os_version;
    platform::Screens& screens;
    platform::NativeWindows& native_windows;
    platform::InputShapes& input_shapes;
    platform::GlassViews& glass_views;
    platform::Pointer& pointer;
    platform::Pasteboard& pasteboard;

    // --- the defaults answer as a desktop without the facility ---
    platform::Activity& activity = without_facility<platform::Activity>();
    // The system dictation; the default has none (no responder takes it).
    platform::Dictation& dictation = without_facility<platform::Dictation>();
    platform::Privacy& privacy = without_facility<platform::Privacy>();
    platform::NotificationCenter& notification_center = without_facility<platform::NotificationCenter>();
    // The canvas pane's web views; the default has none.
    platform::PaneViews& pane_views = platform::no_pane_views();
    // Wakes from sleep; the default never reports one.
    platform::Wake& wake = without_facility<platform::Wake>();
    platform::WindowList& window_list = without_facility<platform::WindowList>();
    // Processes and running applications; the default knows none.
    platform::Processes& processes = without_facility<platform::Processes>();
    // The network's reachability; the default cannot follow it.
    platform::Network& network = without_facility<platform::Network>();
    platform::Theme& theme = without_facility<platform::Theme>();
    platform::AboutWindow& about_window = without_facility<platform::AboutWindow>();
    // The menu bar and the keyboard's first responder; the default has no
    // menu bar. The status area; the default has none. System-wide hot
    // keys; the default registers none.
    platform::Menus& menus = without_facility<platform::Menus>();
    platform::StatusItems& status_items = without_facility<platform::StatusItems>();
    platform::GlobalShortcuts& global_shortcuts = without_facility<platform::GlobalShortcuts>();
    // The shared preview panel; the default has none.
    platform::PreviewPanel& preview_panel = without_facility<platform::PreviewPanel>();
    // Screenshots of displays; the default captures nothing.
    platform::ScreenCapture& screen_capture = without_facility<platform::ScreenCapture>();
    // Drags out of the application's windows; the default starts none.
    platform::Drag& drag = without_facility<platform::Drag>();
    // The application's Dock icon and badge; the default has no Dock.
    platform::Dock& dock = without_facility<platform::Dock>();
};

}  // namespace wynd::shell
