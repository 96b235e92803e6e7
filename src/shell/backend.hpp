#pragma once
// The interface between the shell and a desktop backend (headless, gtk).
//
// Threads: the backend's loop owns the main thread, the thread that created
// the backend. `post`, `quit`, `is_main_thread` and the facility accessors
// may be called from any thread; every other member is called on the main
// thread only. Tasks posted
// with `post` run on the main thread in the order they were posted, also
// while the loop is turned by `turn_loop_for` or an alert is up.
//
// The backend reports what happens on the desktop to its BackendHost (the
// shell), always on the main thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "platform/about_window.hpp"
#include "platform/activity.hpp"
#include "platform/dictation.hpp"
#include "platform/drag.hpp"
#include "platform/glass_views.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/menus.hpp"
#include "platform/input_shape.hpp"
#include "platform/native_windows.hpp"
#include "platform/os_version.hpp"
#include "platform/pane_views.hpp"
#include "platform/pointer.hpp"
#include "platform/preview_panel.hpp"
#include "platform/notification_center.hpp"
#include "platform/privacy.hpp"
#include "platform/screen_capture.hpp"
#include "platform/screens.hpp"
#include "platform/status_items.hpp"
#include "platform/wake.hpp"
#include "platform/dock.hpp"
#include "platform/pasteboard.hpp"
#include "platform/theme.hpp"
#include "platform/window_list.hpp"
#include "platform/processes.hpp"
#include "platform/network.hpp"
#include "platform/workspace.hpp"
#include "shell/alert.hpp"
#include "shell/body.hpp"
#include "shell/channel.hpp"
#include "shell/dialogs.hpp"
#include "shell/events.hpp"
#include "shell/icon.hpp"
#include "shell/invoke.hpp"
#include "shell/progress_panel.hpp"
#include "shell/scheme.hpp"
#include "shell/window.hpp"

namespace wynd::shell {

// The outcome of a script evaluated for its value: the value as JSON (null
// for undefined and for what JSON cannot carry), or an error that says
// whether the web view's content process had ended.
struct EvaluationError {
    std::string message;
    bool terminated = false;
};
using Evaluation = std::expected<Json, EvaluationError>;
using EvaluationDone = std::function<void(Evaluation)>;
using SheetDone = std::function<void(AlertAnswer)>;

// What a backend reports to the shell (main thread only).
class BackendHost {
public:
    virtual ~BackendHost() = default;

    // A page called a command. The responder's deliver function carries the
    // answer back to the page (and must be callable from any thread).
    virtual void on_invoke(InvokeRequest request, Responder responder) = 0;

    // A frame of the web view is about to navigate; false cancels it. Asks
    // the handler of the window's config (none: true).
    virtual bool on_navigation(const std::string& webview_label, const NavigationRequest& request) = 0;

    // A page of the web view asked for a new window at `url`; the desktop
    // makes none.
    virtual void on_new_window(const std::string& webview_label, const std::string& url) = 0;

    // Whether the web view shows one of the application's own pages, which
    // take text, HTML and picture drags as well as files.
    virtual bool is_own_page(const std::string& webview_label) {
        (void)webview_label;
        return false;
    }

    // A web view started or finished loading a page.
    virtual void on_page_load(const std::string& webview_label, const PageLoadEvent& event) = 0;

    // A window event. For CloseRequested the backend closes the window after
    // this returns unless the event was prevented; it then reports Destroyed.
    virtual void on_window_event(const WindowEvent& event) = 0;

    // A web view requested a URL of a registered scheme.
    virtual void on_scheme_request(const std::string& scheme, const std::string& webview_label,
                                   SchemeRequest request, SchemeResponder responder) = 0;

    // The user or the system asked the application to quit (quit menu,
    // session end). The shell turns it into an ExitRequested run event.
    virtual void on_quit_requested() = 0;

    // URLs were opened with the application.
    virtual void on_opened(std::vector<std::string> urls) = 0;

    // The application was opened again while running.
    virtual void on_reopen(bool has_visible_windows) = 0;

    // The application became the active application (true) or stopped
    // being it (false).
    virtual void on_application_active(bool active) { (void)active; }

    // A window was minimized (true) or brought back (false).
    virtual void on_window_minimized(const std::string& label, bool minimized) {
        (void)label;
        (void)minimized;
    }
};

class Backend {
public:
    virtual ~Backend() = default;

    // "headless" or "gtk".
    virtual std::string_view name() const = 0;

    // Called once by the shell before anything else.
    virtual void attach(BackendHost* host) = 0;

    // --- loop -------------------------------------------------------------
    // Runs the loop on the main thread; calls `ready` once from inside the
    // running loop; returns the code passed to `quit`.
    virtual int run(std::function<void()> ready) = 0;
    // Any thread. Tasks posted after the loop has ended are dropped.
    virtual void post(std::function<void()> task) = 0;
    // Any thread: ends `run` with `code` once the current task returns.
    virtual void quit(int code) = 0;
    virtual bool is_main_thread() const = 0;
    // Serves posted tasks, timers and desktop events for `duration`, then
    // returns. Usable before `run` and from inside a task (setup).
    virtual void turn_loop_for(std::chrono::milliseconds duration) = 0;
    // Main thread, after `run` returned (or instead of it): drops queued
    // tasks, accepts no more, stops serving the desktop's own inputs (the
    // headless control socket), and releases what only the main thread may
    // (a real desktop's windows and web engine): the backend goes with the
    // last handle to the application, which another thread may hold (a
    // command that has just answered). The object stays usable for reads.
    virtual void shutdown() {}

    // --- windows and web views ---------------------------------------------
    // `config.init_scripts` already holds the shell's own page script first.
    virtual Status create_window(const WindowConfig& config) = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual bool has_window(std::string_view label) const = 0;
    // The window of a web view (the same label for a window's own web view).
    virtual Result<std::string> window_of_webview(std::string_view webview_label) const = 0;
    virtual Status close_window(std::string_view label) = 0;
    virtual Status show_window(std::string_view label) = 0;
    virtual Status hide_window(std::string_view label) = 0;
    virtual Status focus_window(std::string_view label) = 0;
    virtual Status unminimize_window(std::string_view label) = 0;
    virtual Status set_window_title(std::string_view label, std::string title) = 0;
    virtual Status set_window_frame(std::string_view label, Frame frame) = 0;
    virtual Result<Frame> window_frame(std::string_view label) const = 0;
    virtual Result<bool> window_visible(std::string_view label) const = 0;
    virtual Result<bool> window_focused(std::string_view label) const = 0;
    virtual Result<bool> window_fullscreen(std::string_view label) const = 0;
    virtual Status toggle_maximize(std::string_view label) = 0;
    virtual Status start_dragging(std::string_view label) = 0;

    virtual Status navigate(std::string_view webview_label, std::string url) = 0;
    virtual Result<std::string> webview_url(std::string_view webview_label) const = 0;
    virtual Status evaluate_script(std::string_view webview_label, std::string script) = 0;
    // Evaluates `script` in the web view's top frame and hands its value
    // to `done` (main thread, later, exactly once). An evaluation pending
    // when the web view's content process ends, or sent after that until
    // the next page load starts, fails with `terminated` set. The default
    // answers every evaluation with an error.
    virtual void evaluate_for_result(std::string_view webview_label, std::string script, EvaluationDone done);
    // Loads the web view's page again.
    virtual Status reload_webview(std::string_view webview_label) = 0;
    // Delivers a named event to the page's listeners of `event`.
    virtual Status dispatch_event(std::string_view webview_label, std::string_view event, const Json& payload) = 0;
    // Tells the page that channel `id`, which had nothing waiting, has a
    // message waiting; the page collects until nothing is left. The message
    // itself is queued in the shell; the backend learns a JSON message, or
    // the count of a raw-bytes message's bytes, and may record it.
    using ChannelNotice = std::variant<Json, std::uint64_t>;
    virtual void channel_message(std::string_view webview_label, ChannelId id, const ChannelNotice& notice) = 0;

    // --- application -------------------------------------------------------
    // Serve requests for URLs of `scheme` through BackendHost::on_scheme_request.
    virtual void register_scheme(std::string scheme) = 0;
    virtual Status show_application() = 0;
    virtual Status hide_application() = 0;
    // Called by the shell once, right after `attach` and before any window:
    // the application's own icon, which every window of the application
    // carries and which the Dock gives back when its custom icon is reset.
    // The pixels outlive the backend. The default, a desktop that shows no
    // application icons, ignores it.
    virtual void set_application_icon(const Icon& icon) { (void)icon; }
    // Modal alert on the main thread; posted tasks keep running meanwhile.
    virtual AlertAnswer alert(const AlertRequest& request) = 0;
    // A sheet: an alert on the window `window_label`, modal to that window
    // alone; the loop goes on. `done` runs once on the main thread with the
    // chosen button's index (Escape answers the last of two or more), or the
    // number of buttons when the sheet was ended (`end_sheet`), closed
    // otherwise, or its window went. Fails when the window does not exist or
    // already carries a sheet.
    virtual Result<std::uint64_t> begin_sheet(std::string_view window_label, const AlertRequest& request,
                                              SheetDone done) = 0;
    // Ends the sheet `id` without a button (nothing when it is gone).
    virtual void end_sheet(std::uint64_t id) = 0;
    virtual bool has_sheet(std::string_view window_label) const = 0;
    // Shows a progress panel centred on screen without taking focus from
    // the application's windows or any other; nullptr when this desktop has
    // none (or has shut down). The desktop closes panels still open when it
    // shuts down.
    virtual std::unique_ptr<ProgressPanel> show_progress_panel(const ProgressPanelState& state) {
        (void)state;
        return nullptr;
    }

    // Native dialogs for pages (see shell/dialogs.hpp). Main thread; each
    // returns at once and answers through its callback later. False when
    // this desktop has none (or has shut down): the callback is dropped.
    virtual bool show_open_panel(const OpenPanelRequest& request, OpenPanelDone done) {
        (void)request;
        (void)done;
        return false;
    }
    virtual bool show_save_panel(const SavePanelRequest& request, SavePanelDone done) {
        (void)request;
        (void)done;
        return false;
    }
    virtual bool show_message_dialog(const MessageDialogRequest& request, MessageDialogDone done) {
        (void)request;
        (void)done;
        return false;
    }

    // --- what the desktop hands the application -------------------------------
    // Any thread: URLs were opened with the application (given at launch, or
    // handed over by another launch); reported to the host's on_opened on
    // the main thread.
    virtual void open_urls(std::vector<std::string> urls) = 0;
    // Any thread: the application was opened again while running; reported
    // to the host's on_reopen on the main thread, with whether a window is
    // visible.
    virtual void reopen() = 0;

    // --- desktop facilities ---------------------------------------------------
    // Each facility is an interface of its own (src/platform/), implemented
    // by every backend in a file of its own. Any thread may ask for one; the
    // facility lives as long as the backend, and its members say which
    // threads may call them.
    virtual platform::Workspace& workspace() = 0;
    virtual platform::OsVersionFacts& os_version() = 0;
    // The defaults answer as a desktop without the facility (see its header).
    virtual platform::Activity& activity();
    // The system dictation; the default has none (no responder takes it).
    virtual platform::Dictation& dictation();
    virtual platform::Privacy& privacy();
    virtual platform::NotificationCenter& notification_center();
    virtual platform::Screens& screens() = 0;
    virtual platform::NativeWindows& native_windows() = 0;
    virtual platform::InputShapes& input_shapes() = 0;
    virtual platform::GlassViews& glass_views() = 0;
    virtual platform::Pointer& pointer() = 0;
    virtual platform::Pasteboard& pasteboard() = 0;
    // The canvas pane's web views; the default has none.
    virtual platform::PaneViews& pane_views() { return platform::no_pane_views(); }
    // Wakes from sleep; the default never reports one.
    virtual platform::Wake& wake();
    virtual platform::WindowList& window_list();
    // Processes and running applications; the default knows none.
    virtual platform::Processes& processes();
    // The network's reachability; the default cannot follow it.
    virtual platform::Network& network();
    virtual platform::Theme& theme();
    virtual platform::AboutWindow& about_window();
    // The menu bar and the keyboard's first responder; the default has no
    // menu bar. The status area; the default has none. System-wide hot
    // keys; the default registers none.
    virtual platform::Menus& menus();
    virtual platform::StatusItems& status_items();
    virtual platform::GlobalShortcuts& global_shortcuts();
    // The shared preview panel; the default has none.
    virtual platform::PreviewPanel& preview_panel();
    // Screenshots of displays; the default captures nothing.
    virtual platform::ScreenCapture& screen_capture();
    // Drags out of the application's windows; the default starts none.
    virtual platform::Drag& drag();
    // The application's Dock icon and badge; the default has no Dock.
    virtual platform::Dock& dock();
};

}  // namespace wynd::shell
