// The headless desktop's loop: tasks posted to the main thread and timers,
// served in order; the loop's run, end and shutdown.

#include "backends/headless/headless.hpp"

#include "backends/headless/impl.hpp"

namespace wynd::headless {

void HeadlessDesktop::Impl::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex);
        if (ended) return;
        ++posts;
        tasks.push_back(std::move(task));
    }
    wake.notify_all();
}

void HeadlessDesktop::Impl::serve(const std::function<bool()>& done, std::optional<Clock::time_point> deadline) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex);
            for (;;) {
                if (done()) return;
                auto now = Clock::now();
                if (!tasks.empty()) {
                    task = std::move(tasks.front());
                    tasks.pop_front();
                    break;
                }
                if (!timers.empty() && timers.begin()->first <= now) {
                    task = std::move(timers.begin()->second);
                    timers.erase(timers.begin());
                    break;
                }
                if (deadline && now >= *deadline) return;
                std::optional<Clock::time_point> until = deadline;
                if (!timers.empty() && (!until || timers.begin()->first < *until)) until = timers.begin()->first;
                if (until) wake.wait_until(lock, *until);
                else wake.wait(lock);
            }
        }
        try {
            task();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Wynd's headless desktop: a task failed: %s\n", error.what());
        } catch (...) {
            std::fputs("Wynd's headless desktop: a task failed.\n", stderr);
        }
    }
}

int HeadlessDesktop::run(std::function<void()> ready) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->running = true;
    }
    if (ready) impl_->post(std::move(ready));
    impl_->serve([this] { return impl_->quit_requested; }, std::nullopt);
    std::lock_guard lock(impl_->mutex);
    impl_->running = false;
    return impl_->exit_code;
}

void HeadlessDesktop::shutdown() {
    std::deque<std::function<void()>> dropped;
    std::multimap<Clock::time_point, std::function<void()>> dropped_timers;
    std::map<std::uint64_t, Impl::Panel> dropped_panels;  // unanswered: their callers learn it
    std::map<std::uint64_t, std::function<void()>> waiting;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->ended = true;
        dropped.swap(impl_->tasks);
        dropped_timers.swap(impl_->timers);
        dropped_panels.swap(impl_->panels);
        waiting.swap(impl_->waiting_requests);
    }
    impl_->wake.notify_all();
    // Dropping the tasks outside the lock breaks the promises that control
    // requests wait on, so the socket's threads return at once; the
    // closures may also hold the last handle to the application. Page calls
    // and fetches whose answers went with the application (a command still
    // at work, a responder held elsewhere) are answered here, once each.
    dropped.clear();
    dropped_timers.clear();
    dropped_panels.clear();
    for (auto& [id, end] : waiting) end();
    waiting.clear();
    if (impl_->control) impl_->control->stop();
}

void HeadlessDesktop::post(std::function<void()> task) { impl_->post(std::move(task)); }

void HeadlessDesktop::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->ended) return;
        impl_->timers.emplace(Clock::now() + delay, std::move(task));
    }
    impl_->wake.notify_all();
}

void HeadlessDesktop::quit(int code) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->quit_requested = true;
        impl_->exit_code = code;
    }
    impl_->wake.notify_all();
}

bool HeadlessDesktop::is_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

void HeadlessDesktop::turn_loop_for(std::chrono::milliseconds duration) {
    impl_->serve([] { return false; }, Clock::now() + duration);
}

std::size_t HeadlessDesktop::posts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->posts;
}

}  // namespace wynd::headless
