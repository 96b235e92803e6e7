#pragma once
// The real Linux desktop: GTK 3 windows holding WebKitGTK web views.
//
// Threads: GTK and WebKit objects are touched only on the thread that
// created the desktop (the main thread). Other threads post closures; they
// are queued here and drained by one GLib idle source, so they run in the
// order posted, also inside nested loops (alerts, setup turning the loop).
// Closures still queued when the desktop shuts down are dropped, and the
// idle source's own closure is freed with the source.
//
// Page calls travel through Wynd's web extension, which names the calling
// frame's origin with each call; a call from a frame whose origin is not the
// page's own is refused before the shell sees it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.hpp"

namespace wynd::gtk {

using shell::Json;

// For tests with web sites of their own: web traffic goes through the HTTP
// proxy `proxy` ("http://127.0.0.1:<port>"), and the certificate
// `certificate_pem` is accepted for each of `hosts`.
struct TestNetwork {
    std::string proxy;
    std::string certificate_pem;
    std::vector<std::string> hosts;
};

// A snapshot of a web view: premultiplied ARGB pixels, row by row.
struct Snapshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

class GtkDesktop final : public shell::Backend,
                         public shell::Loop,
                         public shell::WindowSystem,
                         public shell::WebViews,
                         public shell::DialogSystem {
public:
    // Starts GTK on its X11 backend; fails when no X display can be opened.
    static Result<std::unique_ptr<GtkDesktop>> create();
    ~GtkDesktop() override;

    // ---- shell::Backend ---------------------------------------------------
    std::string_view name() const override { return "gtk"; }
    void attach(shell::BackendHost* host) override;
    shell::Loop& loop() override { return *this; }
    shell::WindowSystem& window_system() override { return *this; }
    shell::WebViews& web_views() override { return *this; }
    shell::DialogSystem& dialog_system() override { return *this; }
    // Each facility in a file of its own (see its header beside it).
    const shell::Facilities& facilities() const override;
    void open_urls(std::vector<std::string> urls) override;
    void reopen() override;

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
    // The default icon list of every GTK window, in the sizes window lists
    // and task bars ask for (dock.cpp).
    void set_application_icon(const shell::Icon& icon) override;

    // ---- shell::WebViews (web_views.cpp; schemes in schemes.cpp) ----------
    Result<std::string> window_of_webview(std::string_view webview_label) const override;
    Status navigate(std::string_view webview_label, std::string url) override;
    Result<std::string> webview_url(std::string_view webview_label) const override;
    Status evaluate_script(std::string_view webview_label, std::string script) override;
    void evaluate_for_result(std::string_view webview_label, std::string script, shell::EvaluationDone done) override;
    Status reload_webview(std::string_view webview_label) override;
    Status dispatch_event(std::string_view webview_label, std::string_view event, const Json& payload) override;
    void channel_message(std::string_view webview_label, shell::ChannelId id, const ChannelNotice& notice) override;
    void register_scheme(std::string scheme) override;

    // ---- shell::DialogSystem ----------------------------------------------
    // A modal GtkMessageDialog (alert.cpp).
    shell::AlertAnswer alert(const shell::AlertRequest& request) override;
    // GtkMessageDialogs modal to their window alone (sheets.cpp).
    Result<std::uint64_t> begin_sheet(std::string_view window_label, const shell::AlertRequest& request,
                                      shell::SheetDone done) override;
    void end_sheet(std::uint64_t id) override;
    bool has_sheet(std::string_view window_label) const override;
    // A dialog-type window that is mapped without focus and refuses it.
    std::unique_ptr<shell::ProgressPanel> show_progress_panel(const shell::ProgressPanelState& state) override;
    // GtkFileChooserDialog and GtkMessageDialog, never modal (dialogs.cpp).
    bool show_open_panel(const shell::OpenPanelRequest& request, shell::OpenPanelDone done) override;
    bool show_save_panel(const shell::SavePanelRequest& request, shell::SavePanelDone done) override;
    bool show_message_dialog(const shell::MessageDialogRequest& request, shell::MessageDialogDone done) override;

    // ---- beyond the shell's interface (main thread) ------------------------
    // Evaluates `body` as the body of an async function in the web view's top
    // frame and hands its (awaited) result to `done` as JSON.
    void evaluate_with_result(std::string_view webview_label, std::string body,
                              std::function<void(Result<Json>)> done);
    // A snapshot of the visible part of the web view.
    void snapshot(std::string_view webview_label, std::function<void(Result<Snapshot>)> done);
    // The X11 id of a window (0 when it has none yet).
    unsigned long x11_window(std::string_view label) const;
    // Answers the alert on screen with a button index; fails when none is up.
    Status answer_alert(shell::AlertAnswer button);
    bool alert_on_screen() const;
    // Answers the sheet on the window with a button index (as its button
    // would); fails when it shows none.
    Status answer_sheet(std::string_view window_label, shell::AlertAnswer button);
    // The Escape key on the sheet of the window (its dialog's close binding).
    Status escape_sheet(std::string_view window_label);
    // For tests of remote pages on loopback: the server certificate
    // `certificate_pem` is accepted for `host` in the web contexts of the
    // shell's windows, now and later (main thread).
    void allow_test_certificate(const std::string& certificate_pem, const std::string& host);
    // Sends the traffic of the pane views and of the windows' shared
    // (non-persistent) web context through a test proxy (main thread).
    void use_test_network(const TestNetwork& network);
    // Answers the save panel on screen as the user's choice of `path` (none:
    // cancelled) and closes it; fails when none is up. For tests: the
    // chooser's own checks of the name are not made.
    Status answer_save_panel(const std::optional<std::string>& path);
    // The name the save panel on screen offers; none when none is up.
    std::optional<std::string> save_panel_name() const;
    // The window titles of the dialogs for pages on screen, sorted.
    std::vector<std::string> dialog_titles() const;
    // The preview panel's title while it is shown, and the last zoom
    // rectangle its controller gave (preview_panel.cpp).
    std::optional<std::string> preview_panel_title() const;
    std::optional<platform::PanelRect> preview_panel_source_frame() const;

    struct Impl;

private:
    GtkDesktop();
    std::unique_ptr<Impl> impl_;
};

// Registers the "gtk" backend factory (usable when DISPLAY names a display).
void register_backend();

}  // namespace wynd::gtk
