#pragma once
// The headless desktop: an in-memory desktop behind the shell, the default
// for tests and for runs without a display. It keeps real state (windows
// with frames, visibility and focus; web views with their URL, init scripts
// and the scripts evaluated in them; events dispatched to pages; channel
// messages) and offers a control surface to act as the user and the system.
//
// Threads: the loop is a queue of tasks and timers served on the thread that
// created the desktop (the main thread). The control surface may be used from
// any thread: each action is posted to the main thread and, where it has an
// answer, waited for. While an alert is up or setup turns the loop, posted
// actions keep running, so the control surface stays usable.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backends/headless/about_window.hpp"
#include "backends/headless/activity.hpp"
#include "backends/headless/dictation.hpp"
#include "backends/headless/drag.hpp"
#include "backends/headless/glass_views.hpp"
#include "backends/headless/global_shortcuts.hpp"
#include "backends/headless/menus.hpp"
#include "backends/headless/input_shape.hpp"
#include "backends/headless/native_windows.hpp"
#include "backends/headless/os_version.hpp"
#include "backends/headless/pane_views.hpp"
#include "backends/headless/pointer.hpp"
#include "backends/headless/notification_center.hpp"
#include "backends/headless/privacy.hpp"
#include "backends/headless/screens.hpp"
#include "backends/headless/status_items.hpp"
#include "backends/headless/pasteboard.hpp"
#include "backends/headless/wake.hpp"
#include "backends/headless/dock.hpp"
#include "backends/headless/theme.hpp"
#include "backends/headless/window_list.hpp"
#include "backends/headless/preview_panel.hpp"
#include "backends/headless/screen_capture.hpp"
#include "backends/headless/network.hpp"
#include "backends/headless/processes.hpp"
#include "backends/headless/workspace.hpp"
#include "shell/backend.hpp"

namespace wynd::headless {

using shell::Json;

// What a test reads about one web view.
struct WebviewState {
    std::string label;
    std::string window_label;
    std::string url;
    std::vector<std::string> init_scripts;
    // Scripts evaluated and events dispatched, in order. Events appear as
    // {"event": name, "payload": value}, scripts as {"script": text}.
    std::vector<Json> evaluations;
    // Page channel messages the page was told of (the first of those sent
    // while the channel had nothing waiting): {"channel": id, "message":
    // value} or, for raw bytes, {"channel": id, "bytes": <their count>} (the
    // bytes themselves wait in the shell until the page collects them).
    std::vector<Json> channel_messages;
    // The shell's event listeners of this page.
    std::vector<std::string> listened_events;
    // Scripts evaluated for their value wait (the page's script thread is
    // busy) instead of being answered.
    bool scripts_hang = false;
    // The content process ended; evaluations fail until the next load.
    bool content_ended = false;
    // Scripts handed over without waiting for a value are refused.
    bool scripts_refused = false;
    // What the page answers to scripts evaluated for a value, in place of
    // the script's own JSON text (none: as the script says).
    std::optional<Json> answer;
};

struct WindowState {
    std::string label;
    std::string title;
    shell::Frame frame;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool always_on_top = false;
    bool decorations = true;
    bool transparent = false;
    std::optional<shell::Frame> min_size;
    bool centered = false;
    std::optional<std::uint32_t> background;
    bool persistent_data = false;
};

// An alert on screen.
struct AlertState {
    shell::AlertRequest request;
    bool bring_forward = false;
};

// A sheet on a window, waiting for its answer.
struct SheetState {
    std::uint64_t id = 0;
    std::string window_label;
    shell::AlertRequest request;
};

// A native dialog on screen (shell/dialogs.hpp), waiting for its answer.
struct PanelState {
    std::uint64_t id = 0;
    std::string kind;  // "open-files", "open-folder", "save" or "message"
    // open: {"title"}; save: {"title","name","folder"} (null when not given);
    // message: {"title","text","error"}.
    Json settings;
};

// The reply a page received for an invoke made through the control surface.
struct InvokeResult {
    shell::InvokeResponse response;
};

class HeadlessDesktop final : public shell::Backend,
                              public shell::Loop,
                              public shell::WindowSystem,
                              public shell::WebViews,
                              public shell::DialogSystem {
public:
    struct Options {
        // Unix socket path for the outside control surface; empty for none.
        std::string control_socket;
        // The version the OS-version facts answer.
        platform::OsVersion os_version{15, 0, 0};
        // The screens the desktop starts with (primary first); none by default.
        std::vector<platform::Screen> screens;
    };

    // The one screen a desktop process starts with: 1440 x 900 points at
    // scale 2, the top 25 points taken by the menu bar.
    static platform::Screen standard_screen();

    HeadlessDesktop();
    explicit HeadlessDesktop(Options options);
    ~HeadlessDesktop() override;

    // Reads WYND_HEADLESS_CONTROL for the control socket and
    // WYND_HEADLESS_OS_VERSION ("14.6.1") for the OS version (15.0 when unset
    // or unreadable). The desktop starts with the standard screen, as a
    // machine has one from the start; the control socket can replace it.
    static std::unique_ptr<HeadlessDesktop> from_environment();

    // ---- shell::Backend ---------------------------------------------------
    std::string_view name() const override { return "headless"; }
    void attach(shell::BackendHost* host) override;
    shell::Loop& loop() override { return *this; }
    shell::WindowSystem& window_system() override { return *this; }
    shell::WebViews& web_views() override { return *this; }
    shell::DialogSystem& dialog_system() override { return *this; }
    const shell::Facilities& facilities() const override { return facilities_; }

    // ---- shell::Loop (loop.cpp) -------------------------------------------
    int run(std::function<void()> ready) override;
    void post(std::function<void()> task) override;
    void quit(int code) override;
    bool is_main_thread() const override;
    void turn_loop_for(std::chrono::milliseconds duration) override;
    void shutdown() override;

    // ---- shell::WindowSystem (windows.cpp) --------------------------------
    Status create_window(const shell::WindowConfig& config) override;
    std::vector<std::string> window_labels() const override;
    bool has_window(std::string_view label) const override;
    Status close_window(std::string_view label) override;
    Status show_window(std::string_view label) override;
    Status hide_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    Status unminimize_window(std::string_view label) override;
    Status set_window_title(std::string_view label, std::string title) override;
    Status set_window_frame(std::string_view label, shell::Frame frame) override;
    Result<shell::Frame> window_frame(std::string_view label) const override;
    Result<bool> window_visible(std::string_view label) const override;
    Result<bool> window_focused(std::string_view label) const override;
    Result<bool> window_fullscreen(std::string_view label) const override;
    Status toggle_maximize(std::string_view label) override;
    Status start_dragging(std::string_view label) override;
    Status show_application() override;
    Status hide_application() override;

    // ---- shell::WebViews (web_views.cpp) ----------------------------------
    Result<std::string> window_of_webview(std::string_view webview_label) const override;
    Status navigate(std::string_view webview_label, std::string url) override;
    Result<std::string> webview_url(std::string_view webview_label) const override;
    Status evaluate_script(std::string_view webview_label, std::string script) override;
    // Logged as {"evaluate": script}. A script that is a JSON text answers
    // its value, any other null; see set_scripts_hang and end_content_process.
    void evaluate_for_result(std::string_view webview_label, std::string script, shell::EvaluationDone done) override;
    Status reload_webview(std::string_view webview_label) override;
    Status dispatch_event(std::string_view webview_label, std::string_view event, const Json& payload) override;
    void channel_message(std::string_view webview_label, shell::ChannelId id, const ChannelNotice& notice) override;
    void register_scheme(std::string scheme) override;

    // ---- shell::DialogSystem ----------------------------------------------
    // Alerts (alert.cpp) and sheets (sheets.cpp) wait for a test's answer.
    shell::AlertAnswer alert(const shell::AlertRequest& request) override;
    Result<std::uint64_t> begin_sheet(std::string_view window_label, const shell::AlertRequest& request,
                                      shell::SheetDone done) override;
    void end_sheet(std::uint64_t id) override;
    bool has_sheet(std::string_view window_label) const override;
    // Dialogs are recorded and wait for answer_panel (dialogs.cpp).
    bool show_open_panel(const shell::OpenPanelRequest& request, shell::OpenPanelDone done) override;
    bool show_save_panel(const shell::SavePanelRequest& request, shell::SavePanelDone done) override;
    bool show_message_dialog(const shell::MessageDialogRequest& request, shell::MessageDialogDone done) override;

    // ---- the facilities, as their headless implementations -----------------
    // Tests read and set their state through them; the shell reaches them
    // through facilities().
    HeadlessWorkspace& workspace() { return workspace_; }
    HeadlessOsVersion& os_version() { return os_version_; }
    HeadlessActivity& activity() { return activity_; }
    HeadlessPrivacy& privacy() { return privacy_; }
    HeadlessNotificationCenter& notification_center() { return notification_center_; }
    HeadlessScreens& screens() { return screens_; }
    HeadlessNativeWindows& native_windows() { return native_windows_; }
    HeadlessInputShapes& input_shapes() { return input_shapes_; }
    HeadlessGlassViews& glass_views() { return glass_views_; }
    HeadlessPointer& pointer() { return pointer_; }
    HeadlessDictation& dictation() { return dictation_; }
    HeadlessDrag& drag() { return drag_; }
    HeadlessPasteboard& pasteboard() { return pasteboard_; }
    HeadlessPaneViews& pane_views() { return pane_views_; }
    HeadlessWake& wake() { return wake_; }
    HeadlessDock& dock() { return dock_; }
    HeadlessWindowList& window_list() { return window_list_; }
    HeadlessProcesses& processes() { return processes_; }
    HeadlessNetwork& network() { return network_; }
    HeadlessTheme& theme() { return theme_; }
    HeadlessAboutWindow& about_window() { return about_window_; }
    HeadlessMenus& menus() { return menus_; }
    HeadlessStatusItems& status_items() { return status_items_; }
    HeadlessGlobalShortcuts& global_shortcuts() { return global_shortcuts_; }
    HeadlessPreviewPanel& preview_panel() { return preview_panel_; }
    HeadlessScreenCapture& screen_capture() { return screen_capture_; }

    // Calls `listener` on the main thread after each channel notice is
    // recorded, as a page is told that a message waits; one listener, none
    // by default.
    void on_channel_message(std::function<void(std::string_view webview_label, shell::ChannelId id)> listener);

    // ---- timers ------------------------------------------------------------
    // Runs `task` on the main thread after `delay` (loop time).
    void post_after(std::chrono::milliseconds delay, std::function<void()> task);

    // ---- state (any thread; a consistent snapshot) ------------------------
    std::vector<WindowState> windows() const;
    std::optional<WindowState> window(std::string_view label) const;
    std::optional<WebviewState> webview(std::string_view label) const;
    // The evaluations of a web view since the last call (and forgets them for
    // the next call; `webview().evaluations` keeps the whole log).
    std::vector<Json> take_evaluations(std::string_view webview_label);
    bool application_hidden() const;
    std::optional<AlertState> current_alert() const;
    // Tasks posted to the main thread so far, by anyone.
    std::size_t posts() const;
    std::vector<std::string> registered_schemes() const;
    // What the desktop handed the application, in order: each list of opened
    // URLs, and how many reopens.
    std::vector<std::vector<std::string>> opened_urls() const;
    std::size_t reopen_count() const;

    // ---- control surface: act as the user and the system (any thread) -----
    // A page in `window_label` at `url` calls `command`; waits for the reply
    // at most `timeout`. The page's URL is set to `url` when given (the page
    // navigated there), so the bridge sees the page at that URL.
    Result<shell::InvokeResponse> invoke(std::string window_label, std::string url, std::string command,
                                         shell::Body payload,
                                         std::map<std::string, std::string> headers = {},
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The same for a call as a transport read it: its command, payload,
    // headers (names in lower case) and repeated members, from the page in
    // the window `request.window_label`; the web view and, unless
    // `request.url` is set, the URL are the page's.
    Result<shell::InvokeResponse> invoke(shell::InvokeRequest request,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // On the main thread only, as a page's script reacting to what the loop
    // delivered: makes the call at once, without turning the loop, and
    // gives the reply when the command answered before returning (nothing
    // for one that answers later; that answer is dropped).
    std::optional<Result<shell::InvokeResponse>> invoke_now(shell::InvokeRequest request);
    // Fetches a URL of a registered scheme as the web view `webview_label`.
    Result<shell::SchemeResponse> fetch(std::string webview_label, std::string url,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The user clicks the close button of a window.
    Status request_close(std::string window_label);
    // The user quits the application (the quit menu).
    void request_quit();
    // The system opens URLs with the application (also shell::Backend).
    void open_urls(std::vector<std::string> urls) override;
    // The user opens the application again (Dock icon; also shell::Backend).
    void reopen() override;
    // The user focuses a window (or takes the focus from it).
    Status user_focus(std::string window_label, bool focused);
    // The system makes the application active or not; deactivating takes
    // the focus from every window. Reported on the main thread.
    void set_application_active(bool active);
    // The user minimizes a window or brings it back; minimizing takes its
    // focus. Reported on the main thread.
    Status set_window_minimized(std::string window_label, bool minimized);
    // The page's script thread is busy (`hang`): evaluations for a value
    // wait; when it frees, the waiting ones are answered.
    Status set_scripts_hang(std::string webview_label, bool hang);
    // The web view refuses scripts handed over without waiting (`refused`),
    // and answers scripts evaluated for a value with `answer` (none: the
    // script's own JSON text).
    Status set_script_refusal(std::string webview_label, bool refused);
    Status set_page_answer(std::string webview_label, std::optional<Json> answer);
    // The web view's content process ends: waiting evaluations fail with the
    // termination error, as do later ones until the next page load starts.
    Status end_content_process(std::string webview_label);
    // The user drops files on a window.
    Status drop_files(std::string window_label, std::vector<std::string> paths, shell::Point position);
    // One step of a drag on a window (enter, over, drop or leave, with the
    // drag's pasteboard and the window's scale factor), as the user drags.
    Status drag(std::string window_label, shell::DragDrop step);
    // The dialogs on screen, in the order they were opened.
    std::vector<PanelState> panels() const;
    // Answers a dialog: an open panel with null (cancel) or
    // [{"path":…}|{"url":…},…]; a save panel with null or a path; a message
    // dialog with anything (dismissed). Fails for an unknown id or answer.
    Status answer_panel(std::uint64_t id, const Json& answer);
    // The page of a web view finished loading (a navigation done by the page).
    Status page_navigated(std::string webview_label, std::string url);
    // The page of a web view asks to navigate its main frame (`main_frame`)
    // or a child frame to `url`: the web view's navigation handler decides.
    // An allowed main-frame navigation loads the page there (as
    // page_navigated); a child frame's changes nothing the desktop keeps.
    // Returns whether the navigation was allowed.
    // A server redirect asks again with `redirect` set.
    Result<bool> page_requests_navigation(std::string webview_label, std::string url, bool main_frame,
                                          bool redirect = false);
    // The web view `label` (made now or later) loads only when a test says:
    // page_load reports its start, or its finish (at `event.url`, which the
    // web view is then at, or failed). Main thread or any thread.
    void hold_loads(std::string label, bool held);
    Status page_load(std::string label, shell::PageLoadEvent event);
    // The web view's URL cannot be read (as after its content went away).
    void set_url_unreadable(std::string label, bool unreadable);
    // The window stays when the application asks it to close.
    void ignore_close(std::string label, bool ignores);
    // The page of a web view asks for a new window at `url` (`window.open`,
    // a link with a target): the web view's new-window handler hears it and
    // no window is made.
    Status page_requests_window(std::string webview_label, std::string url);
    // The sheets on screen, oldest first.
    std::vector<SheetState> sheets() const;
    // Answers the sheet on the window with a button index (the number of
    // buttons closes it without one). Fails when the window carries none.
    Status answer_sheet(std::string window_label, shell::AlertAnswer button);
    // Answers the alert on screen with a button index. Fails with "No alert
    // is on screen." when none is up.
    Status answer_alert(shell::AlertAnswer button);
    // A test answers alerts as they appear: `answerer` is called (on the main
    // thread) with each new alert and returns its button index, or nullopt to
    // leave the alert up for the control surface.
    void set_alert_answerer(std::function<std::optional<shell::AlertAnswer>(const shell::AlertRequest&)> answerer);

    // The path of the control socket, empty when none listens.
    std::string control_socket_path() const;

    struct Impl;

private:
    // Main thread: focusing a window makes the application active.
    void activate_for_focus();

    std::unique_ptr<Impl> impl_;
    HeadlessWorkspace workspace_;
    HeadlessOsVersion os_version_;
    HeadlessActivity activity_{*this};
    HeadlessPrivacy privacy_;
    HeadlessNotificationCenter notification_center_;
    HeadlessScreens screens_;
    HeadlessNativeWindows native_windows_{*this, screens_};
    HeadlessInputShapes input_shapes_;
    HeadlessGlassViews glass_views_{native_windows_};
    HeadlessPointer pointer_;
    HeadlessDictation dictation_;
    HeadlessPasteboard pasteboard_;
    HeadlessPaneViews pane_views_{*this};
    HeadlessWake wake_;
    HeadlessDock dock_;
    HeadlessWindowList window_list_{privacy_};
    HeadlessProcesses processes_{*this};
    HeadlessNetwork network_;
    HeadlessTheme theme_{*this};
    HeadlessAboutWindow about_window_;
    HeadlessMenus menus_{*this};
    HeadlessStatusItems status_items_;
    HeadlessGlobalShortcuts global_shortcuts_;
    HeadlessPreviewPanel preview_panel_{*this};
    HeadlessScreenCapture screen_capture_{*this};
    HeadlessDrag drag_{*this};
    const shell::Facilities facilities_{
        .workspace = workspace_,
        .os_version = os_version_,
        .screens = screens_,
        .native_windows = native_windows_,
        .input_shapes = input_shapes_,
        .glass_views = glass_views_,
        .pointer = pointer_,
        .pasteboard = pasteboard_,
        .activity = activity_,
        .dictation = dictation_,
        .privacy = privacy_,
        .notification_center = notification_center_,
        .pane_views = pane_views_,
        .wake = wake_,
        .window_list = window_list_,
        .processes = processes_,
        .network = network_,
        .theme = theme_,
        .about_window = about_window_,
        .menus = menus_,
        .status_items = status_items_,
        .global_shortcuts = global_shortcuts_,
        .preview_panel = preview_panel_,
        .screen_capture = screen_capture_,
        .drag = drag_,
        .dock = dock_,
    };
};

// One request line of the control socket, answered with one line (without
// its LF). Public so that tests can drive the protocol without a socket.
std::string handle_control_line(HeadlessDesktop& desktop, std::string_view line);

}  // namespace wynd::headless
