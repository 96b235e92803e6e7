// The capture commands and `app_read`. Each capture command checks its
// caller, then runs its blocking work as one task on the blocking pool; the
// call is held by that task, and answered with TASK_STOPPED when the task
// ends without an answer (it threw, or the pool dropped it).

#include <memory>
#include <mutex>
#include <string>

#include <unistd.h>

#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "exchange/capture/capture.hpp"
#include "interface/wynd_window/presence.hpp"
#include "observation/screencapture/capture.hpp"
#include "permissions/screen_recording/screen_recording.hpp"
#include "runtime/interface_switch.hpp"
#include "shell/app.hpp"

namespace wynd::capture {
namespace {

std::mutex hook_mutex;
std::function<void()> task_hook;

using Bytes = std::string;

const std::string& caller_label(const dispatch::Call& call) {
    const auto& request = call.request();
    return request.webview_label.empty() ? request.window_label : request.webview_label;
}

Outcome<void> screen_recording_granted(const shell::AppHandle& app) {
    auto granted = screen_recording::request_access(app, "capture");
    if (granted) return {};
    const auto& error = granted.error();
    return std::unexpected(Failure{error.kind, error.message, error.domain, error.code});
}

Outcome<Bytes> run_tool(std::vector<std::string> arguments, std::uint64_t limit, std::chrono::seconds within) {
    return screencapture::capture(std::move(arguments), limit, std::chrono::steady_clock::now() + within,
                                  screencapture::always);
}

// The call while its task is queued or running.
struct PendingCall {
    explicit PendingCall(dispatch::Call call) : call(std::move(call)) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() {
        if (!call.answered()) call.fail_record(Failure::make("capture", std::string(TASK_STOPPED)).error_value());
    }
    dispatch::Call call;
};

void answer(dispatch::Call& call, Outcome<Json> outcome) {
    if (outcome) call.ok(std::move(*outcome));
    else call.fail_record(outcome.error().error_value());
}

void answer(dispatch::Call& call, Outcome<Bytes> outcome) {
    if (outcome) call.ok_bytes(shell::to_bytes(*outcome));
    else call.fail_record(outcome.error().error_value());
}

template <class Job>
void run_task(dispatch::Call& call, Job job) {
    auto pending = std::make_shared<PendingCall>(std::move(call));
    base::Executor::global().spawn_blocking([pending, job = std::move(job)]() mutable {
        try {
            std::function<void()> hook;
            {
                std::lock_guard lock(hook_mutex);
                hook = task_hook;
            }
            if (hook) hook();
            answer(pending->call, job(pending->call.app()));
        } catch (...) {
            // The pending call answers TASK_STOPPED.
        }
    });
}

// The caller check of the capture commands: a refusal is kind "access".
template <class Check>
bool admitted(dispatch::Call& call, Check check) {
    auto allowed = check(call.app(), caller_label(call), call.request().url);
    if (allowed) return true;
    call.fail_record(Failure::make("access", allowed.error()).error_value());
    return false;
}

Result<std::string> own_or_active(const shell::AppHandle& app, std::string_view label, std::string_view url) {
    return interface_switch().shell_or_page_url(app, label, url);
}

Status active_only(const shell::AppHandle& app, std::string_view label, std::string_view url) {
    return interface_switch().check_active_page(app, label, url);
}

}  // namespace

Outcome<Bytes> wynd_picture(const shell::AppHandle& app) {
    if (auto granted = screen_recording_granted(app); !granted) return std::unexpected(granted.error());
    auto number = wynd_window::capture_number(app);
    if (!number) return std::unexpected(Failure::make("target", number.error()));
    auto bytes = run_tool({"-o", "-a", "-l", std::to_string(*number)}, WYND_LIMIT, WYND_DEADLINE);
    if (!bytes) return bytes;
    auto again = wynd_window::capture_number(app);
    if (!again) return std::unexpected(Failure::make("target", again.error()));
    if (*again != *number) return std::unexpected(Failure::make("target", std::string(WYND_CHANGED)));
    return bytes;
}

namespace {

std::vector<Listed> listed(const Scan& scanned) {
    std::vector<Listed> out;
    for (std::size_t position : catalog_windows(scanned.windows, app_identities::identities())) {
        const auto& window = scanned.windows[position];
        out.push_back({window.app.name, window.title.value_or(""), window.bounds, position == 0, window.id});
    }
    return out;
}

Outcome<Json> apps(const shell::AppHandle& app) {
    if (auto granted = screen_recording_granted(app); !granted) return std::unexpected(granted.error());
    auto scanned = scan(app);
    if (!scanned) return std::unexpected(scanned.error());
    Json out = Json::array();
    for (const auto& entry : listed(*scanned)) out.push_back(entry.to_json());
    return out;
}

Outcome<Json> windows(const shell::AppHandle& app) {
    auto scanned = scan(app);
    if (!scanned) return std::unexpected(scanned.error());
    Json out = Json::array();
    for (std::size_t position = 0; position < scanned->windows.size(); ++position) {
        const auto& window = scanned->windows[position];
        out.push_back(WindowInfo{window.app.name, window.title.value_or(""), window.bounds, position == 0}.to_json());
    }
    return out;
}

bool same(const app_windows::observe::NativeWindow& a, const app_windows::observe::NativeWindow& b) {
    return a.number == b.number && a.process == b.process && a.window == b.window;
}

}  // namespace

Outcome<Bytes> picture(const shell::AppHandle& app, const std::string& id) {
    if (auto granted = screen_recording_granted(app); !granted) return std::unexpected(granted.error());
    auto scanned = scan(app);
    if (!scanned) return std::unexpected(scanned.error());
    const auto entries = listed(*scanned);
    if (std::ranges::find(entries, id, &Listed::id) == entries.end())
        return std::unexpected(Failure::make("target", std::string(NOT_PICTURED)));
    const app_windows::Target target{scanned->source->id, scanned->source->epoch, id};
    const auto changed = Failure::make("target", std::string(WINDOW_CHANGED));
    auto first = scanned->source->resolve(app, target);
    if (!first) return std::unexpected(changed);
    auto bytes = run_tool({"-o", "-l", std::to_string(first->number)}, WINDOW_LIMIT, WINDOW_DEADLINE);
    if (!bytes) return bytes;
    auto second = scanned->source->resolve(app, target);
    if (!second || !same(*first, *second)) return std::unexpected(changed);
    return bytes;
}

namespace {

Outcome<Bytes> display_picture(const shell::AppHandle& app) {
    if (auto granted = screen_recording_granted(app); !granted) return std::unexpected(granted.error());
    return run_tool({"-m"}, WINDOW_LIMIT, WINDOW_DEADLINE);
}

void capture_wynd(dispatch::Call& call) {
    if (!admitted(call, own_or_active)) return;
    run_task(call, wynd_picture);
}

void capture_window(dispatch::Call& call) {
    if (!admitted(call, own_or_active)) return;
    auto id = call.arg<std::string>("id");
    if (!id) return call.fail(id.error());
    run_task(call, [id = std::move(*id)](const shell::AppHandle& app) { return picture(app, id); });
}

void capture_apps(dispatch::Call& call) {
    if (!admitted(call, own_or_active)) return;
    run_task(call, apps);
}

void capture_windows(dispatch::Call& call) {
    if (!admitted(call, active_only)) return;
    run_task(call, windows);
}

void capture_display(dispatch::Call& call) {
    if (!admitted(call, active_only)) return;
    run_task(call, display_picture);
}

void app_read_command(dispatch::Call& call) {
    if (auto allowed = interface_switch().check_active_page(call.app(), caller_label(call), call.request().url); !allowed)
        return call.fail(allowed.error());
    call.ok(app_read(call.app()).to_json());
}

}  // namespace

void set_task_hook(std::function<void()> hook) {
    std::lock_guard lock(hook_mutex);
    task_hook = std::move(hook);
}

std::vector<dispatch::Command> commands() {
    using dispatch::Thread;
    return {
        {"capture_wynd", Thread::async, capture_wynd},
        {"capture_window", Thread::async, capture_window},
        {"capture_apps", Thread::async, capture_apps},
        {"capture_windows", Thread::async, capture_windows},
        {"capture_display", Thread::async, capture_display},
        {"app_read", Thread::main, app_read_command},
    };
}

}  // namespace wynd::capture
