#pragma once
// The shell's internals behind App and AppHandle: the hooks, the backend,
// managed state, page channels and event listeners. Not for modules: they
// use AppHandle.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"

namespace wynd::shell {

struct Builder::Config {
    std::string product_name = "Wynd";
    std::string bundle_identifier = "com.wynd.desktop";
    std::string page_scheme = std::string(DEFAULT_PAGE_SCHEME);
    Icon window_icon;
    std::shared_ptr<AssetLookup> assets;
    SetupHook setup;
    PageLoadHook page_load;
    WindowEventHook window_event;
    InvokeHandler invoke;
    AccessCheck access_check;
    std::map<std::string, SchemeHandler> schemes;
    std::vector<std::string> page_scripts;
    std::optional<std::string> error;  // a builder mistake, reported by build()
};

class AppCore final : public BackendHost, public std::enable_shared_from_this<AppCore> {
public:
    AppCore(Builder::Config config, std::unique_ptr<Backend> backend);
    ~AppCore() override;

    Builder::Config config;
    std::unique_ptr<Backend> backend;
    // The backend's parts (never null: build() refuses a missing backend).
    Loop& loop;
    WindowSystem& windows;
    WebViews& web_views;
    DialogSystem& dialogs;
    StateMap states;
    RunEventHandler run_handler;
    // Set once, under the posts lock, when the loop has ended (or the
    // application goes without having run it).
    std::atomic<bool> loop_ended{false};
    // Main thread: the navigation handler of each web view that has one.
    std::map<std::string, NavigationHandler> navigation_handlers;
    // Main thread: the new-window handler of each web view that has one.
    std::map<std::string, NewWindowHandler> new_window_handlers;
    // Main thread: the page-load handler of each web view that has one.
    std::map<std::string, PageLoadHandler> page_load_handlers;

    AppHandle handle() { return AppHandle(shared_from_this()); }

    // BackendHost
    void on_invoke(InvokeRequest request, Responder responder) override;
    bool on_navigation(const std::string& webview_label, const NavigationRequest& request) override;
    void on_new_window(const std::string& webview_label, const std::string& url) override;
    bool is_own_page(const std::string& webview_label) override;
    void on_page_load(const std::string& webview_label, const PageLoadEvent& event) override;
    void on_window_event(const WindowEvent& event) override;
    void on_scheme_request(const std::string& scheme, const std::string& webview_label, SchemeRequest request,
                           SchemeResponder responder) override;
    void on_quit_requested() override;
    void on_opened(std::vector<std::string> urls) override;
    void on_reopen(bool has_visible_windows) override;
    void on_application_active(bool active) override;
    void on_window_minimized(const std::string& label, bool minimized) override;

    void add_activity_observer(ActivityObserver observer);

    int run(RunEventHandler handler);
    // AppHandle::run_on_main_thread: accepts `task` only while the loop has
    // not ended; an accepted task runs on the main thread, in post order,
    // within the loop or, when the loop ends first, right after it.
    Status post_task(std::function<void()> task);
    // Ends accepting tasks and gives those accepted and not yet run.
    std::map<std::uint64_t, std::function<void()>> end_posts();
    // Main thread or posted: ExitRequested, then Exit and quit unless
    // prevented; with `restart`, an exit that goes ahead also sets
    // restart_requested.
    void request_exit(std::optional<int> code, bool restart = false);
    std::atomic<bool> restart_requested{false};
    void deliver(const RunEvent& event);
    void emit(std::optional<std::string> target, std::string event, Json payload);

    // Page channels.
    Result<Channel> open_channel(const std::string& webview_label, ChannelId id);
    Status send_channel(const std::string& webview_label, ChannelId id, std::uint64_t generation, Body message);
    std::uint64_t channel_generation(const std::string& webview_label);
    std::uint64_t channel_queued_bytes(const std::string& webview_label, ChannelId id, std::uint64_t generation);
    void when_channel_below(const std::string& webview_label, ChannelId id, std::uint64_t generation,
                            std::uint64_t limit, std::function<void()> wake);

private:
    void run_shell_command(const InvokeRequest& request, Responder& responder);
    void collect_channel(const InvokeRequest& request, Responder& responder);
    void forget_page(const std::string& webview_label);
    void serve_page(SchemeRequest request, SchemeResponder responder);

    void run_posted(std::uint64_t id);

    // The tasks of post_task that have not run yet, by post order. A task
    // runs once: from the backend's queue, or from what end_posts gives.
    std::mutex posts_mutex_;
    std::map<std::uint64_t, std::function<void()>> posted_;
    std::uint64_t next_post_ = 0;

    std::mutex activity_mutex_;
    std::vector<ActivityObserver> activity_observers_;

    bool exiting_ = false;
    // Main thread: Ready has been delivered; opened URLs and reopens that
    // came earlier wait here until then.
    bool ready_delivered_ = false;
    std::vector<RunEvent> held_until_ready_;

    struct PageChannels {
        std::uint64_t generation = 1;
        std::set<ChannelId> open;
        std::map<ChannelId, std::deque<Body>> queued;
        std::map<ChannelId, std::uint64_t> queued_bytes;  // raw bytes waiting, per channel
        struct Waker {
            ChannelId id;
            std::uint64_t limit;
            std::function<void()> wake;
        };
        std::vector<Waker> wakers;
    };
    // Takes the wakers of `page` whose channel is below its limit (all when
    // `all`); call them after releasing channels_mutex_.
    static std::vector<std::function<void()>> due_wakers(PageChannels& page, bool all);
    std::mutex channels_mutex_;
    std::map<std::string, PageChannels> channels_;  // by web view label

    // Main thread only: web view label -> event name -> listener ids.
    std::map<std::string, std::map<std::string, std::set<std::uint64_t>>> listeners_;
};

}  // namespace wynd::shell
