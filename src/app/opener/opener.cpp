#include "app/opener/opener.hpp"

#include <pthread.h>

#include <chrono>
#include <memory>
#include <thread>

#include "base/exec/executor.hpp"
#include "base/process.hpp"
#include "context/page_url.hpp"
#include "shell/app.hpp"

namespace wynd::opener {
namespace {

using platform::OpenOperation;

constexpr auto kOpenerWait = std::chrono::seconds(2);
constexpr auto kOpenerPoll = std::chrono::milliseconds(25);

// Operands as the tools receive them: a URL as the URL reader writes it
// back, a path only when absolute (a relative one would be read against
// whatever folder the tool runs in).
Result<std::string> url_operand(std::string_view url) {
    auto parsed = context::read_url(url);
    if (!parsed) return base::fail("Wynd cannot open " + std::string(url) + ": it is not a valid URL.");
    return parsed->href();
}

Result<std::string> path_operand(std::string_view path) {
    if (!path.starts_with('/')) return base::fail("Wynd cannot open " + std::string(path) + ": the path is not absolute.");
    return std::string(path);
}

Result<bool> carry_out(const shell::AppHandle& app, platform::OpenRequest request) {
    auto prepared = app.facilities().workspace.prepare(request);
    if (!prepared) return base::fail(prepared.error());
    if (const bool* answered = std::get_if<bool>(&*prepared)) return *answered;
    return run(std::get<platform::ToolCommand>(*prepared));
}

// Waits for a child left running after the deadline. A thread of its own
// when one can start; else the blocking pool, which always takes the task.
void reap_later(base::Child child) {
    auto owned = std::make_shared<base::Child>(std::move(child));
    try {
        std::thread([owned] { (void)owned->wait(); }).detach();
    } catch (const std::system_error&) {
        base::Executor::global().spawn_blocking([owned] { (void)owned->wait(); });
    }
}

}  // namespace

Result<bool> run(const platform::ToolCommand& command) {
    base::SpawnOptions options;
    options.program = command.program;
    options.args = command.arguments;
    options.stdin_mode = base::Stdio::inherit;
    options.stdout_mode = command.discard_output ? base::Stdio::null : base::Stdio::inherit;
    options.stderr_mode = command.discard_output ? base::Stdio::null : base::Stdio::inherit;
    auto child = base::spawn(std::move(options));
    if (!child) return base::fail(child.error());
    const auto deadline = std::chrono::steady_clock::now() + kOpenerWait;
    for (;;) {
        auto status = child->try_wait();
        if (!status) return base::fail(status.error());
        if (*status) return (*status)->success();
        if (std::chrono::steady_clock::now() >= deadline) {
            reap_later(std::move(*child));
            return true;
        }
        std::this_thread::sleep_for(kOpenerPoll);
    }
}

Result<bool> open(const shell::AppHandle& app, std::string_view path) {
    auto operand = path_operand(path);
    if (!operand) return base::fail(operand.error());
    return carry_out(app, {OpenOperation::open, {std::move(*operand)}});
}

Result<bool> reveal(const shell::AppHandle& app, std::string_view path) {
    auto operand = path_operand(path);
    if (!operand) return base::fail(operand.error());
    return carry_out(app, {OpenOperation::reveal, {std::move(*operand)}});
}

Result<bool> open_url(const shell::AppHandle& app, std::string_view url) {
    auto operand = url_operand(url);
    if (!operand) return base::fail(operand.error());
    return carry_out(app, {OpenOperation::open_url, {std::move(*operand)}});
}

Result<bool> open_url_with(const shell::AppHandle& app, std::string_view bundle_id, std::string_view url) {
    auto operand = url_operand(url);
    if (!operand) return base::fail(operand.error());
    return carry_out(app, {OpenOperation::open_url_with, {std::string(bundle_id), std::move(*operand)}});
}

Result<bool> open_with(const shell::AppHandle& app, std::string_view application, std::string_view path) {
    auto operand = path_operand(path);
    if (!operand) return base::fail(operand.error());
    return carry_out(app, {OpenOperation::open_with, {std::string(application), std::move(*operand)}});
}

}  // namespace wynd::opener
