#include "permissions/dictation/dictation.hpp"

#include <memory>

#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "shell/app.hpp"

namespace wynd::dictation {

Result<bool> start(const shell::AppHandle& app) {
    if (!app.is_main_thread()) return base::fail("Dictation starts on the main thread");
    return app.facilities().dictation.start();
}

Result<bool> start_from_elsewhere(const shell::AppHandle& app) {
    // A task dropped unrun drops its promise, which the wait reads as
    // abandoned.
    auto promise = std::make_shared<base::Promise<Result<bool>>>();
    auto answer = promise->future();
    auto posted = app.run_on_main_thread([app, promise] { promise->set_value(start(app)); });
    if (!posted) return base::fail(posted.error());
    promise.reset();
    auto started = answer.wait();
    if (!started) return base::fail("Dictation could not start.");
    return std::move(*started);
}

namespace {

void start_dictation(dispatch::Call& call) {
    if (auto window = call.window(); !window) return call.fail(window.error());
    auto pending = std::make_shared<dispatch::Call>(std::move(call));
    base::Executor::global().spawn_blocking([pending] {
        auto started = start_from_elsewhere(pending->app());
        if (started) pending->ok(*started);
        else pending->fail(started.error());
    });
}

}  // namespace

std::vector<dispatch::Command> commands() { return {{"start_dictation", dispatch::Thread::async, start_dictation}}; }

}  // namespace wynd::dictation
