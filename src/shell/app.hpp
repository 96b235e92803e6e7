#pragma once
// The application: a Builder collects the hooks, `build` joins them with a
// backend into an App, `App::run` runs the loop. AppHandle is the copyable
// handle that hooks, commands and threads use.
//
//   auto app = shell::Builder()
//                  .bundle_identifier("com.wynd.desktop")
//                  .assets(lookup)
//                  .invoke_handler(dispatch)
//                  .setup([](shell::AppHandle& app) -> Status { ...; return base::ok(); })
//                  .build(std::move(backend));
//   return app->run([](shell::AppHandle& app, const shell::RunEvent& event) { ... });

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.hpp"
#include "shell/alert.hpp"
#include "shell/assets.hpp"
#include "shell/backend.hpp"
#include "shell/channel.hpp"
#include "shell/events.hpp"
#include "shell/icon.hpp"
#include "shell/invoke.hpp"
#include "shell/paths.hpp"
#include "shell/scheme.hpp"
#include "shell/state.hpp"
#include "shell/window.hpp"

namespace wynd::shell {

class AppCore;
class AppHandle;

// The scheme of the application's own pages: "wynd-page://localhost/<path>".
inline constexpr std::string_view DEFAULT_PAGE_SCHEME = "wynd-page";

// Called once on the main thread when the loop is ready. An error ends the
// process: "Failed to setup app: {error}" on standard error, exit status 1.
using SetupHook = std::function<Status(AppHandle& app)>;
using PageLoadHook = std::function<void(AppHandle& app, const std::string& webview_label, const PageLoadEvent& event)>;
using WindowEventHook = std::function<void(AppHandle& app, const WindowEvent& event)>;
using RunEventHandler = std::function<void(AppHandle& app, const RunEvent& event)>;

// A change of the application's activity (`label` empty) or of the minimized
// state of the window `label`.
struct ActivityChange {
    std::string label;
    bool value = false;
};
using ActivityObserver = std::function<void(const ActivityChange& change)>;

class App;

class Builder {
public:
    Builder();

    Builder& product_name(std::string name);            // default "Wynd"
    Builder& bundle_identifier(std::string identifier); // default "com.wynd.desktop"
    Builder& page_scheme(std::string scheme);           // default DEFAULT_PAGE_SCHEME
    // The application's own icon: every window carries it, and the Dock and
    // the About window show it (default: none, the desktop's generic icon).
    // The pixels must outlive the application; build() refuses an icon whose
    // pixels do not fill its size.
    Builder& default_window_icon(Icon icon);
    // Served on the page scheme; the shell calls the provider's `setup` when
    // the loop is ready, before the setup hook.
    Builder& assets(std::shared_ptr<AssetLookup> provider);
    Builder& assets(AssetFunction lookup);
    Builder& setup(SetupHook hook);
    Builder& on_page_load(PageLoadHook hook);
    Builder& on_window_event(WindowEventHook hook);
    Builder& invoke_handler(InvokeHandler handler);
    // The grant check: runs before the shell's own operations and the invoke
    // handler; the channel-collect command is exempt.
    Builder& access_check(AccessCheck check);
    // Requests for `scheme` URLs go to `handler` (called on the main thread).
    Builder& register_asynchronous_uri_scheme_protocol(std::string scheme, SchemeHandler handler);
    // Extra scripts injected after the shell's own page script into every
    // web view, before the window's own init scripts.
    Builder& page_script(std::string script);

    // Joins the hooks with `backend`. Must be called on the thread that
    // created the backend (the main thread). Fails when a scheme is
    // registered twice or clashes with the page scheme.
    Result<App> build(std::unique_ptr<Backend> backend);

private:
    friend class AppCore;
    struct Config;
    std::shared_ptr<Config> config_;
};

// A copyable handle to the running application. Any thread may use it unless
// a member says "main thread".
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppCore> core);

    // --- managed state ---
    template <class T, class... Args>
    bool manage(Args&&... args) const {
        return states().manage<T>(std::make_shared<T>(std::forward<Args>(args)...));
    }
    template <class T>
    bool manage_shared(std::shared_ptr<T> value) const {
        return states().manage<T>(std::move(value));
    }
    // A missing state is a programming error (the process ends, naming the type).
    template <class T>
    T& state() const { return states().get<T>(); }
    template <class T>
    T* try_state() const { return states().try_get<T>(); }

    // --- windows ---
    Result<WebviewWindow> create_window(WindowConfig config) const;
    std::optional<WebviewWindow> get_webview_window(std::string_view label) const;
    std::vector<std::string> window_labels() const;

    // --- events to pages ---
    // Delivers `event` with `payload` to every web view listening to it.
    void emit(std::string_view event, Json payload) const;
    // Delivers it only to the web view `label`.
    void emit_to(std::string_view label, std::string_view event, Json payload) const;

    // --- page channels ---
    // The channel named by `reference` (see parse_channel_reference), bound to
    // the calling web view of `request`.
    Result<Channel> channel(const InvokeRequest& request, const Json& reference) const;

    // --- main thread ---
    bool is_main_thread() const;
    // Posts `task` to the main thread (runs inline order: after earlier posts).
    // Fails with "The application has ended." after the loop ended. A task
    // that was accepted runs: within the loop, or right after it when the
    // loop ends first.
    Status run_on_main_thread(std::function<void()> task) const;
    // Runs `task` on the main thread and waits for its result at most
    // `timeout`; on the main thread it runs at once. Fails with "The main
    // thread did not answer in time." when the wait ends first.
    template <class F>
    auto run_on_main_thread_and_wait(F task, std::chrono::milliseconds timeout) const
        -> Result<std::invoke_result_t<F>>;
    // Main thread: serves the loop for `duration` (before `run` too).
    void turn_loop_for(std::chrono::milliseconds duration) const;

    // --- ending ---
    // Asks the loop to end with `code`: delivers ExitRequested{code} (which a
    // handler may prevent), then Exit, then the loop returns `code`.
    void exit(int code) const;
    // The user's or the system's quit request: ExitRequested{no code}; the
    // loop returns 0 unless prevented.
    void request_exit() const;
    // Ends the loop as exit(0) does (ExitRequested{0}, which a handler may
    // prevent, then Exit) and, when it was not prevented, marks the
    // application to start again: App::restart_requested answers true once
    // the loop ended, and the entry then starts the executable read at start
    // again (shell/restart.hpp).
    void restart() const;

    // --- alerts ---
    // A modal alert; works before and during the loop. On another thread it
    // is posted to the main thread and waits for the answer; when the loop
    // ends before it is shown, it is dismissed instead.
    AlertAnswer alert(const AlertRequest& request) const;

    // --- application ---
    Status show_application() const;
    Status hide_application() const;
    const std::string& product_name() const;
    const std::string& bundle_identifier() const;
    Result<std::filesystem::path> folder(Folder which) const;

    // The page scheme URL of an embedded page: page_url("/window.html") is
    // "wynd-page://localhost/window.html".
    std::string page_url(std::string_view path) const;
    // Whether `url` is one of the application's own pages (page scheme, host
    // localhost).
    bool is_own_page(std::string_view url) const;

    // --- desktop facilities (any thread) ---
    // The running desktop's facilities (app.facilities().pasteboard); the
    // references stay valid while this handle (or a copy) lives.
    const Facilities& facilities() const;

    // Calls `observer` on the main thread after every change of the
    // application's activity or of a window's minimized state that the
    // desktop reports, for the rest of the process.
    void observe_activity(ActivityObserver observer) const;

    Backend& backend() const;
    const std::shared_ptr<AppCore>& core() const { return core_; }

private:
    StateMap& states() const;
    std::shared_ptr<AppCore> core_;
};

class App {
public:
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    AppHandle handle() const;
    // Runs the loop: calls setup, delivers Ready, then run events until the
    // loop ends; returns the exit code. SIGINT, SIGTERM and SIGHUP ask for exit (as
    // request_exit) while it runs.
    int run(RunEventHandler handler = {});
    // Whether the loop ended through AppHandle::restart.
    bool restart_requested() const;

private:
    friend class Builder;
    explicit App(std::shared_ptr<AppCore> core);
    std::shared_ptr<AppCore> core_;
};

template <class F>
auto AppHandle::run_on_main_thread_and_wait(F task, std::chrono::milliseconds timeout) const
    -> Result<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    if (is_main_thread()) {
        if constexpr (std::is_void_v<R>) {
            task();
            return {};
        } else {
            return task();
        }
    }
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    auto posted = run_on_main_thread([promise, task = std::move(task)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                task();
                promise->set_value();
            } else {
                promise->set_value(task());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    if (!posted) return std::unexpected(posted.error());
    if (future.wait_for(timeout) != std::future_status::ready)
        return std::unexpected(std::string("The main thread did not answer in time."));
    try {
        if constexpr (std::is_void_v<R>) {
            future.get();
            return {};
        } else {
            return future.get();
        }
    } catch (const std::future_error&) {
        return std::unexpected(std::string("The application has ended."));
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

}  // namespace wynd::shell
