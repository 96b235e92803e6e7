#pragma once
// Internals of the headless desktop shared by its source files.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "backends/headless/control_socket.hpp"
#include "backends/headless/headless.hpp"

namespace wynd::headless {

using Clock = std::chrono::steady_clock;

struct HeadlessDesktop::Impl {
    std::thread::id main_thread = std::this_thread::get_id();
    shell::BackendHost* host = nullptr;

    // The loop. Tasks and timers are guarded by `mutex`; `wake` is notified
    // on every change that a waiting loop must see.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::multimap<Clock::time_point, std::function<void()>> timers;
    bool running = false;
    bool quit_requested = false;
    bool ended = false;  // shut down: posts are dropped
    std::size_t posts = 0;  // tasks posted to the main thread so far
    int exit_code = 0;

    // Desktop state, also guarded by `mutex` (read from any thread, written
    // on the main thread).
    std::map<std::string, WindowState, std::less<>> windows;
    std::map<std::string, WebviewState, std::less<>> webviews;
    std::map<std::string, std::size_t, std::less<>> evaluations_taken;  // per web view
    // Sheets on screen by id, with their completions.
    std::map<std::uint64_t, std::pair<SheetState, shell::SheetDone>> sheets;
    std::uint64_t next_sheet = 1;
    // Takes the sheet out and runs its completion with `answer` (main thread;
    // sheets.cpp).
    void finish_sheet(std::uint64_t id, std::optional<shell::AlertAnswer> answer);
    // Evaluations for a value waiting on a busy page, per web view.
    std::map<std::string, std::vector<std::pair<std::string, shell::EvaluationDone>>, std::less<>> waiting_evaluations;
    std::vector<std::string> window_order;  // creation order
    // Web views whose loads a test drives (page_load) instead of loading at
    // once, web views whose URL cannot be read, and windows that stay when
    // asked to close.
    std::set<std::string, std::less<>> held_loads;
    std::set<std::string, std::less<>> unreadable_urls;
    std::set<std::string, std::less<>> ignores_close;
    std::set<std::string> schemes;
    // Told of each page channel message (on_channel_message).
    std::function<void(std::string_view, shell::ChannelId)> channel_listener;
    bool application_hidden = false;
    // Opened URLs and reopens handed to the application.
    std::vector<std::vector<std::string>> opened;
    std::size_t reopens = 0;

    // The alert on screen and its answer.
    std::optional<AlertState> alert;
    std::optional<shell::AlertAnswer> alert_answer;
    std::function<std::optional<shell::AlertAnswer>(const shell::AlertRequest&)> answerer;

    // Dialogs on screen by id, each with the function that answers it.
    struct Panel {
        PanelState state;
        std::function<Status(const Json&)> answer;
    };
    std::map<std::uint64_t, Panel> panels;
    std::uint64_t next_panel = 1;

    std::unique_ptr<ControlServer> control;

    // Page calls and page fetches of the control surface waiting for their
    // answers, each with the way to answer it "The application has ended."
    // Guarded by `mutex`; the desktop's end answers those still waiting.
    std::map<std::uint64_t, std::function<void()>> waiting_requests;
    std::uint64_t next_request = 1;
    // Adds a waiting request; nothing once the desktop has ended.
    std::optional<std::uint64_t> hold_request(std::function<void()> end);
    // A page's call on the main thread, answered through `settle`.
    void page_call(shell::InvokeRequest request, std::function<void(Result<shell::InvokeResponse>)> settle);
    void release_request(std::uint64_t id);

    // Serves tasks and timers on the main thread until `done()` (checked
    // under `mutex`) or `deadline`.
    void serve(const std::function<bool()>& done, std::optional<Clock::time_point> deadline);
    void post(std::function<void()> task);
    // Runs `action` on the main thread and waits for it (at most `timeout`);
    // on the main thread it turns the loop while waiting.
    template <class R>
    Result<R> call(std::function<R()> action, std::chrono::milliseconds timeout);
};

// "The window <label> does not exist." (windows.cpp).
Status no_window(std::string_view label);

template <class R>
inline Result<R> HeadlessDesktop::Impl::call(std::function<R()> action, std::chrono::milliseconds timeout) {
    if (std::this_thread::get_id() == main_thread) return action();
    // Only the posted task holds the promise: dropped at the desktop's end,
    // it breaks the promise and the wait ends at once.
    std::promise<R> promise;
    auto future = promise.get_future();
    post([promise = std::make_shared<std::promise<R>>(std::move(promise)), action = std::move(action)] {
        promise->set_value(action());
    });
    if (future.wait_for(timeout) != std::future_status::ready)
        return base::fail("The headless desktop did not answer in time.");
    try {
        return future.get();
    } catch (const std::future_error&) {
        return base::fail("The application has ended.");
    }
}

}  // namespace wynd::headless
