#include "main/runtime/spawner.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace wynd {

namespace {

class SpawnerThread {
public:
    SpawnerThread() { std::thread([this] { serve(); }).detach(); }

    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

private:
    [[noreturn]] void serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
};

SpawnerThread& spawner() {
    // Never destroyed: the thread must outlive every runtime.
    static auto* thread = new SpawnerThread();
    return *thread;
}

}  // namespace

Result<base::Child> spawn_on_runtime_thread(base::SpawnOptions options) {
    auto promise = std::make_shared<std::promise<Result<base::Child>>>();
    auto future = promise->get_future();
    spawner().post([promise, options = std::move(options)]() mutable {
        try {
            promise->set_value(base::spawn(std::move(options)));
        } catch (const std::exception& error) {
            promise->set_value(base::fail(error.what()));
        }
    });
    return future.get();
}

}  // namespace wynd
