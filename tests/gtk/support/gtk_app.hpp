#pragma once
// A real GTK desktop under the shell for one test. The loop runs on the test's
// main thread (App::run); the test body runs on a worker thread and reaches
// the desktop through posted calls, as the application's own threads do.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "backends/gtk/gtk_desktop.hpp"
#include "common/patience.hpp"
#include "shell/app.hpp"

namespace wynd::testing {

using shell::Json;
using namespace std::chrono_literals;

// A page of the test's own asset table.
struct TestPage {
    std::string mime_type = "text/html; charset=utf-8";
    std::string body;
    std::string csp;  // the Content-Security-Policy header, empty for none
};

struct GtkAppOptions {
    std::map<std::string, TestPage> pages;  // by path
    // Serves every asset in place of `pages` (the build's own pages, say).
    std::shared_ptr<shell::AssetLookup> assets;
    // Answers application commands (return false for an unknown one).
    shell::InvokeHandler invoke;
    // The grant check; empty for the build's own grant table.
    std::optional<shell::AccessCheck> access_check;
    // Extra schemes (for example "wynd-file", a foreign "other").
    std::map<std::string, shell::SchemeHandler> schemes;
    // What a close request of each window means (runs on the main thread).
    std::function<void(shell::AppHandle&, const shell::CloseRequested&, const std::string& label)> on_close;
    // The application's own page-load hook, called for every load event
    // before it is recorded (main thread).
    std::function<void(shell::AppHandle&, const std::string& label, const shell::PageLoadEvent&)> on_page_load;
    // What each drag event of a window does beyond being recorded (runs on
    // the main thread), for example the application's own drop forwarding.
    std::function<void(shell::AppHandle&, const std::string& label, const shell::DragDrop&)> on_drag;
};

class GtkApp {
public:
    explicit GtkApp(GtkAppOptions options);
    ~GtkApp();

    // False (with the reason in `error()`) when the desktop could not start.
    bool started() const { return app_.has_value(); }
    const std::string& error() const { return error_; }

    // Runs the loop until `body` returns (on a worker thread); then asks the
    // loop to end. Returns the loop's exit code.
    int run(const std::function<void(GtkApp&)>& body);

    shell::AppHandle& handle() { return *handle_; }
    gtk::GtkDesktop& desktop() { return *desktop_; }

    // ---- from the worker thread ---------------------------------------------
    // Runs `task` on the main thread and returns its result.
    template <class F>
    auto on_main(F task) -> std::invoke_result_t<F> {
        auto result = handle_->run_on_main_thread_and_wait(std::move(task), patience);
        if (!result) throw std::runtime_error(result.error());
        if constexpr (!std::is_void_v<std::invoke_result_t<F>>) return std::move(*result);
    }
    // Creates a window on `url` (shown unless `visible` is false).
    void open(const std::string& label, const std::string& url, bool visible = true,
              std::vector<std::string> init_scripts = {});
    // Waits until the web view `label` finished loading `url_prefix…`.
    bool wait_loaded(const std::string& label, const std::string& url_prefix, std::chrono::milliseconds timeout = patience);
    // Evaluates `body` as an async function in the top frame and returns its
    // awaited result.
    Result<Json> eval(const std::string& label, const std::string& body, std::chrono::milliseconds timeout = patience);
    // Polls `condition` (a script body returning a boolean) until true.
    bool wait_script(const std::string& label, const std::string& condition, std::chrono::milliseconds timeout = patience);
    Result<gtk::Snapshot> snapshot(const std::string& label);
    // Asks the window manager's way: a WM_DELETE_WINDOW message to the window.
    bool send_window_manager_close(const std::string& label);

    // Run events seen so far, as short texts ("close-requested window",
    // "destroyed window", "focused window true", "exit-requested", ...).
    std::vector<std::string> events();
    // The file drag events seen so far, whole (with their positions).
    struct DragRecord {
        std::string label;
        shell::DragDrop event;
    };
    std::vector<DragRecord> drags();

    std::string page_url(const std::string& path) const { return "wynd-page://localhost" + path; }

private:
    GtkAppOptions options_;
    gtk::GtkDesktop* desktop_ = nullptr;
    std::optional<shell::App> app_;
    std::optional<shell::AppHandle> handle_;
    std::string error_;
    std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<DragRecord> drags_;
    std::vector<std::pair<std::string, std::string>> loads_;  // finished: label, url
};

// A tiny HTTP server on 127.0.0.1: each request's path (from "GET <path>
// HTTP/1.1") goes to `respond`, whose text is written back whole as the
// response, and then the connection closes. The paths asked are kept.
class LoopbackPage {
public:
    using Responder = std::function<std::string(const std::string& path)>;
    explicit LoopbackPage(Responder respond);
    // Every GET answered with one HTML page.
    explicit LoopbackPage(std::string html);
    ~LoopbackPage();
    std::string url() const;  // "http://127.0.0.1:<port>/"
    std::vector<std::string> served();

    // A 200 response carrying `body` as `content_type`.
    static std::string ok(const std::string& body, const std::string& content_type = "text/html; charset=utf-8");

private:
    Responder respond_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> served_;
};

}  // namespace wynd::testing
