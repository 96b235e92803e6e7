#pragma once
// Internals of the GTK desktop shared by its source files (main thread
// unless a member says otherwise).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "backends/gtk/about_window.hpp"
#include "backends/gtk/activity.hpp"
#include "backends/gtk/dock.hpp"
#include "backends/gtk/drag.hpp"
#include "backends/gtk/glass_views.hpp"
#include "backends/gtk/global_shortcuts.hpp"
#include "backends/gtk/gtk_desktop.hpp"
#include "backends/gtk/input_shape.hpp"
#include "backends/gtk/menus.hpp"
#include "backends/gtk/native_windows.hpp"
#include "backends/gtk/network.hpp"
#include "backends/gtk/notification_center.hpp"
#include "backends/gtk/os_version.hpp"
#include "backends/gtk/pane_views.hpp"
#include "backends/gtk/pasteboard.hpp"
#include "backends/gtk/pictures.hpp"
#include "backends/gtk/pointer.hpp"
#include "backends/gtk/preview_panel.hpp"
#include "backends/gtk/privacy.hpp"
#include "backends/gtk/processes.hpp"
#include "backends/gtk/screen_capture.hpp"
#include "backends/gtk/screens.hpp"
#include "backends/gtk/status_items.hpp"
#include "backends/gtk/theme.hpp"
#include "backends/gtk/wake.hpp"
#include "backends/gtk/window_list.hpp"
#include "backends/gtk/workspace.hpp"

namespace wynd::gtk {

// The queue of closures posted to the main thread and the idle source that
// drains it. Shared with the source's closure, which keeps it alive until
// GLib destroys the source.
struct PostQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    guint source = 0;  // the pending idle source, 0 when none
    bool ended = false;
};

// Queues `task` for the main thread; false (and the task dropped) once the
// desktop has shut down. Any thread.
bool post_to(const std::shared_ptr<PostQueue>& queue, std::function<void()> task);

// The UI end of one web process's socket for navigation decisions
// (navigation.cpp). A web view has one per web process that served it.
struct NavigationChannel {
    int fd = -1;
    guint source = 0;
    std::string label;
    std::string input;  // bytes read, not yet a whole question
};

struct WindowEntry {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* webview = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Holds the web view as its main child; pane views lie over it
    // (pane_views.cpp).
    GtkWidget* overlay = nullptr;
    bool focused = false;
    bool fullscreen = false;
    bool maximized = false;
    bool iconified = false;
    bool hidden_with_application = false;
    shell::Frame frame;
    // A file drag over the window (drops.cpp).
    enum class DragPhase { none, entering, over, dropping };
    DragPhase drag = DragPhase::none;
    shell::Point drag_position;
    guint leave_source = 0;  // a leave that a drop may still cancel
    // The drag in progress (drops.cpp): whether enter was reported, its
    // paths and pasteboard (types at enter, contents at drop), and the
    // targets requested and not answered yet, in order.
    bool drag_entered = false;
    bool drag_files_only = true;
    std::vector<std::string> drag_paths;
    platform::PasteboardContents drag_board;
    std::deque<std::string> drag_awaiting;
    bool drag_enter_awaited = false;  // the first awaited target is the enter's list
    // The web view stays out of its window until its first load has begun
    // (windows.cpp); `reveal_source` is the fallback timer meanwhile.
    bool webview_revealed = false;
    guint reveal_source = 0;
    // A few times after the web view is mapped its window asks it to draw
    // again (windows.cpp): the timer and its interval, doubling each time.
    guint repaint_source = 0;
    guint repaint_interval_ms = 0;
    std::vector<gulong> handlers;  // signal handlers on window and web view
    std::vector<std::shared_ptr<NavigationChannel>> navigation;
    // A main-frame load is reported as started once its navigation was
    // allowed: the web process asks after the load has begun, and a refused
    // one must not look like a new page (navigation.cpp). The start and the
    // question come over different channels, in either order.
    struct Decision {
        std::string url;
        bool allowed = false;
        std::chrono::steady_clock::time_point at;
    };
    bool held_start = false;        // started, not yet decided
    std::deque<Decision> decided;   // decided, not yet started
    bool refused_load = false;      // its failure and end are not reported
    bool refused_redirect = false;  // a started load refused on a redirect: no error page
    bool load_failed = false;       // the load failed: its finish shows an error page
    // The web process ended; evaluations for a value fail with the
    // termination error until the next load starts (windows.cpp).
    bool content_ended = false;
    // A reload was asked of a web process that was answering, and its load
    // has not started yet: should the process stop answering meanwhile, it
    // is ended once (windows.cpp).
    bool reload_waiting = false;
    // X11 says the window is fully obscured (windows.cpp).
    bool obscured = false;
    // Native attributes the render frames set (native_windows.cpp): level and
    // collection behaviour as given, mapped onto what X11 window managers
    // offer; opaque and shadow only recorded (the visual is fixed at
    // creation).
    std::int64_t level = 0;
    std::uint64_t behaviour = 0;
    bool movable = true;
    bool opaque = true;
    bool shadow = true;
    bool ignores_mouse = false;
    // The last input shape, in device pixels (x, y, width, height); none
    // until one is set (input_shape.cpp).
    std::optional<std::vector<std::array<int, 4>>> input_shape;
    // An overlay window laid over the desktop: not managed by the window
    // manager (desktop_overlays.cpp). Its drawn shape, in device pixels,
    // is its bounding shape while nothing composites the screen; it takes
    // the input focus once mapped when asked before.
    bool unmanaged = false;
    std::optional<std::vector<std::array<int, 4>>> drawn_shape;
    bool focus_on_map = false;
    // A managed window focused before it was mapped (windows.cpp).
    bool activate_on_map = false;
    // Glass views painted behind the page, back to front (glass_views.cpp).
    std::vector<platform::SubView> glass;
    gulong glass_draw = 0;
    // A window made with `menu_bar`: the box holding the drawn menu bar
    // above the web view, and that bar (menus.cpp).
    GtkWidget* menu_slot = nullptr;
    GtkWidget* menu_bar = nullptr;
};

// The widgets of one progress panel (panel.cpp), shared by the panel handed
// out and the desktop, which destroys them if it shuts down first.
struct PanelWidgets {
    GtkWidget* window = nullptr;  // null once destroyed
    GtkWidget* label = nullptr;
    GtkWidget* bar = nullptr;
    guint pulse_source = 0;
    void destroy();
};

// Overlay windows (desktop_overlays.cpp). Sets an overlay window's
// bounding shape from its drawn shape, or clears it while the screen is
// composited.
void apply_drawn_shape(WindowEntry& entry);
// Raises an overlay window and gives it the input focus (at once when it is
// mapped, else when it is).
void focus_overlay_window(WindowEntry& entry);

// Sends a context's traffic through a test proxy that accepts the test's
// certificate for its hosts (loop.cpp).
void apply_test_network(WebKitWebContext* context, const TestNetwork& network);
// Lets the storage a context's pages wrote last reach its disk (loop.cpp).
void keep_local_storage(WebKitWebContext* context);

struct GtkDesktop::Impl {
    GtkDesktop* self = nullptr;
    std::thread::id main_thread = std::this_thread::get_id();
    shell::BackendHost* host = nullptr;
    // The main thread's queue of posted closures (loop.cpp).
    std::shared_ptr<PostQueue> queue = std::make_shared<PostQueue>();
    // What the facilities hold that only the main thread may let go of
    // (widgets, key grabs): run in reverse when the desktop ends
    // (GtkDesktop::shutdown), since the desktop itself may be destroyed on
    // another thread. Declared before the facilities, which add to it.
    std::vector<std::function<void()>> release_at_end;
    // Facilities: created with the desktop, any thread may use them until it
    // is destroyed. Each is declared in the header beside its source file.
    const std::unique_ptr<platform::Workspace> workspace = make_workspace(queue);
    const std::unique_ptr<platform::OsVersionFacts> os_version = make_os_version();
    const std::unique_ptr<platform::Privacy> privacy = make_privacy();
    GtkActivity activity;
    // The idle source that settles the application's activity after focus
    // changes (activity.cpp), 0 when none is pending.
    guint activity_source = 0;
    const std::unique_ptr<platform::Screens> screens = make_screens();
    const std::unique_ptr<platform::NativeWindows> native_windows = make_native_windows(*this);
    const std::unique_ptr<platform::InputShapes> input_shapes = make_input_shapes(*this);
    const std::unique_ptr<platform::GlassViews> glass_views = make_glass_views(*this);
    const std::unique_ptr<platform::Pointer> pointer = make_pointer();
    const std::unique_ptr<platform::NotificationCenter> notification_center = make_notification_center();
    const std::unique_ptr<platform::Wake> wake = make_wake();
    // Told on the main thread when a window moved (native_windows.cpp).
    std::function<void(const std::string& label)> moved_handler;
    const std::unique_ptr<platform::Pasteboard> pasteboard = make_pasteboard(*this);
    const std::unique_ptr<platform::WindowList> window_list = make_window_list(queue);
    const std::unique_ptr<platform::Processes> processes = make_processes(queue);
    const std::unique_ptr<platform::Network> network = make_network();
    const std::unique_ptr<platform::Theme> theme = make_theme();
    const std::unique_ptr<platform::AboutWindow> about_window = make_about_window(*this);
    GtkMenus menus{*this};
    const std::unique_ptr<platform::StatusItems> status_items = make_status_items(*this);
    const std::unique_ptr<platform::GlobalShortcuts> global_shortcuts = make_global_shortcuts(*this);
    const std::unique_ptr<platform::ScreenCapture> screen_capture = make_screen_capture(known_scale);
    const std::unique_ptr<platform::PreviewPanel> preview_panel = make_preview_panel(*this);
    const std::unique_ptr<platform::Dock> dock = make_dock(*this);
    // The application's own icon in several sizes, smallest first (none
    // until the shell gives it); the Dock's reset brings it back (dock.cpp).
    GList* own_icons = nullptr;
    const std::unique_ptr<platform::Drag> drag = make_drag(*this);
    const std::unique_ptr<GtkPaneViews> pane_views = make_pane_views(*this);
    // What the desktop hands the shell (GtkDesktop::facilities); Linux has
    // no system dictation, so it keeps the default.
    const shell::Facilities facilities{
        .workspace = *workspace,
        .os_version = *os_version,
        .screens = *screens,
        .native_windows = *native_windows,
        .input_shapes = *input_shapes,
        .glass_views = *glass_views,
        .pointer = *pointer,
        .pasteboard = *pasteboard,
        .activity = activity,
        .privacy = *privacy,
        .notification_center = *notification_center,
        .pane_views = *pane_views,
        .wake = *wake,
        .window_list = *window_list,
        .processes = *processes,
        .network = *network,
        .theme = *theme,
        .about_window = *about_window,
        .menus = menus,
        .status_items = *status_items,
        .global_shortcuts = *global_shortcuts,
        .preview_panel = *preview_panel,
        .screen_capture = *screen_capture,
        .drag = *drag,
        .dock = *dock,
    };
    std::atomic<bool> quit_requested{false};
    std::atomic<int> exit_code{0};
    bool ended = false;
    // The windows, web contexts and facilities' widgets have gone (shutdown).
    bool released = false;

    WebKitWebContext* context = nullptr;
    // Contexts of web views that keep their website data, by folder
    // (windows.cpp); each serves the same schemes.
    std::map<std::string, WebKitWebContext*> persistent_contexts;
    WebKitWebContext* context_for(const shell::WindowConfig& config);
    std::set<std::string> schemes;  // registered with every context
    // Server certificates accepted for a host in every context (tests of
    // remote pages on loopback): PEM text, host.
    std::vector<std::pair<std::string, std::string>> test_certificates;
    void allow_certificate_on(WebKitWebContext* target, const std::string& pem, const std::string& host);
    std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;
    std::vector<std::string> window_order;

    // Scheme requests waiting for an answer from any thread, by id.
    std::uint64_t next_request = 1;
    std::map<std::uint64_t, WebKitURISchemeRequest*> pending;

    // The alert on screen.
    GtkWidget* alert_dialog = nullptr;
    std::optional<int> alert_response;

    // Sheets on windows by id (sheets.cpp).
    struct Sheet {
        std::string label;
        GtkWidget* dialog = nullptr;
        std::size_t buttons = 0;
        shell::SheetDone done;
    };
    std::map<std::uint64_t, Sheet> sheets;
    std::uint64_t next_sheet = 1;
    // Takes the sheet out, destroys it and runs its completion with `answer`.
    void finish_sheet(std::uint64_t id, shell::AlertAnswer answer);
    // The sheets of a window that goes end without a button.
    void end_sheets_of(const std::string& label);

    // Dialogs for pages still open (dialogs.cpp).
    std::set<GtkWidget*> dialogs;
    void close_dialogs();

    // Progress panels handed out (panel.cpp).
    std::vector<std::weak_ptr<PanelWidgets>> panels;
    void close_panels();

    WindowEntry* find(std::string_view label) const;
    WindowEntry* find(WebKitWebView* view) const;
    WindowEntry* find(GtkWidget* window) const;

    // Serves the default main context until `done()` or `deadline`.
    void serve(const std::function<bool()>& done, std::optional<std::chrono::steady_clock::time_point> deadline);
    void post(std::function<void()> task);

    // Schemes (schemes.cpp).
    void register_scheme(const std::string& scheme);
    void register_scheme_on(WebKitWebContext* target, const std::string& scheme);
    // The extension folder and cache model every context shares (loop.cpp).
    void prepare_context(WebKitWebContext* target);
    void on_scheme_request(WebKitURISchemeRequest* request);
    // Keeps `request` until an answer arrives from any thread.
    std::uint64_t hold(WebKitURISchemeRequest* request);
    void finish(std::uint64_t id, const shell::SchemeResponse& response);

    // Overlay windows (desktop_overlays.cpp): made unmanaged at creation;
    // the floating ones are kept on top as other windows come and go.
    void make_overlay_window(WindowEntry& entry);
    void restack_overlays();
    void restack_overlays_soon();
    void stop_watching_overlays();
    GdkWindow* overlay_root = nullptr;  // watched while set
    bool active_window_changed = false;
    std::vector<unsigned long> restacked_windows;  // other top-levels, since the last restack
    gulong composited_handler = 0;
    guint restack_source = 0;

    // Windows (windows.cpp).
    void connect_signals(WindowEntry& entry);
    void remove_window(const std::string& label);
    // File drags and drops on the window, before WebKit sees them (drops.cpp).
    void connect_drops(WindowEntry& entry);
    // Page calls from the web extension's native entry (bridge.cpp).
    void connect_bridge(WindowEntry& entry);
    void on_page_call(WebKitWebView* view, WebKitUserMessage* message);
    // Navigation decisions with the web process (navigation.cpp).
    void connect_navigation(WindowEntry& entry);
    void close_navigation(WindowEntry& entry);
    void answer_navigation(const std::shared_ptr<NavigationChannel>& channel);
    // The main frame's load began (WEBKIT_LOAD_STARTED), or its navigation
    // was decided; either may come first. `release_start` reports a held
    // start that no decision will come for (a load that never asked).
    void main_frame_started(WindowEntry& entry);
    void main_frame_decided(const std::string& label, const std::string& url, bool allowed);
    void release_start(const std::string& label);

    // Activity (activity.cpp): a toplevel's is-active changed; the
    // application's activity is settled once the focus has finished moving.
    void activity_may_change();
    // A window's GDK state changed its iconified bit.
    void minimized_changed(const std::string& label, bool minimized);
};

// Where WebKit finds the web-process half of navigation decisions
// (navigation.cpp); empty when it is not installed.
std::string web_extension_directory();

// The transport script that gives pages `window.__WYND_SHELL_TRANSPORT__`
// over the web extension's native entry (bridge_script.cpp).
std::string_view transport_script();

// The origin of a URL as WebKit serialises it ("wynd-page://localhost",
// "http://127.0.0.1:5173"); "null" for an opaque one.
std::string origin_of(std::string_view url);

Status no_window(std::string_view label);
Status no_webview(std::string_view label);  // web_views.cpp

}  // namespace wynd::gtk
