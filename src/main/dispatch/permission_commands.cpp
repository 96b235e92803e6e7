// Each command reads its arguments first, then asks whether the calling page
// may use the bridge (one of Wynd's own pages, or the active remote
// interface's page): a refusal is the record {"kind":"access","message":…},
// with nothing touched and no fact. Otherwise it runs the permission's
// operation on the blocking pool and answers its value or its error record.

#include "main/dispatch/permission_commands.hpp"

#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "interface/skin/own_page.hpp"
#include "permissions/accessibility/accessibility.hpp"
#include "permissions/accessibility/app_drag.hpp"
#include "permissions/accessibility/settings_window.hpp"
#include "permissions/automation/automation.hpp"
#include "permissions/folder_access/folder_access.hpp"
#include "permissions/screen_recording/screen_recording.hpp"
#include "updates/install_location/macos.hpp"

namespace wynd::dispatch {
namespace {

// The refusal of a page that may not use the bridge, or nothing. The page
// is the calling web view at the URL the shell reports for the call.
std::optional<Json> refused_page(Call& call) {
    const auto& request = call.request();
    const std::string& label = request.webview_label.empty() ? request.window_label : request.webview_label;
    auto allowed = skin::shell_or_page_url(call.app(), label, request.url);
    if (!allowed) return base::error_record("access", allowed.error());
    return std::nullopt;
}

template <class Outcome>
void answer_outcome(Call& call, const Outcome& outcome) {
    if (outcome) call.ok(*outcome);
    else call.fail_record(outcome.error().to_json());
}

// Runs a permission's operation whole on the blocking pool and answers its
// outcome there: the operations wait for system prompts (up to 20 s), the
// opener and the file system, which no task-pool worker may wait for.
template <class Operate>
void answer_from_blocking_pool(Call& call, Operate operate) {
    auto pending = std::make_shared<Call>(std::move(call));
    base::Executor::global().spawn_blocking([pending, operate = std::move(operate)] {
        answer_outcome(*pending, operate(pending->app()));
    });
}

Handler screen_recording_word(const char* word) {
    return [word](Call& call) {
        if (auto refused = refused_page(call)) return call.fail_record(std::move(*refused));
        answer_from_blocking_pool(call,
                                  [word](const shell::AppHandle& app) { return screen_recording::operate(app, word); });
    };
}

Handler accessibility_word(const char* word) {
    return [word](Call& call) {
        if (auto refused = refused_page(call)) return call.fail_record(std::move(*refused));
        answer_from_blocking_pool(call,
                                  [word](const shell::AppHandle& app) { return accessibility::operate(app, word); });
    };
}

// An own page only; refused: {"kind":"access","message":…}.
std::optional<Json> refused_unless_shell(Call& call, std::optional<shell::WebviewWindow>& caller) {
    auto window = call.window();
    if (!window) return base::error_record("access", window.error());
    if (auto own = skin::require_shell(call.app(), *window); !own) return base::error_record("access", own.error());
    caller = std::move(*window);
    return std::nullopt;
}

// Where System Settings is, read on the blocking pool.
void accessibility_settings_bounds(Call& call) {
    std::optional<shell::WebviewWindow> caller;
    if (auto refused = refused_unless_shell(call, caller)) return call.fail_record(std::move(*refused));
    auto pending = std::make_shared<Call>(std::move(call));
    base::Executor::global().spawn_blocking([pending] {
        std::expected<accessibility::SettingsWindow, accessibility::Error> found =
            std::unexpected(accessibility::Error{"bounds", std::string(accessibility::BOUNDS_FAILURE)});
        try {
            found = accessibility::read_settings_window(pending->app());
        } catch (const std::exception&) {
        }
        if (found) pending->ok(found->to_json());
        else pending->fail_record(found.error().to_json());
    });
}

// Drags the running bundle out of the overlay; no bundle answers false.
void accessibility_drag_app(Call& call) {
    std::optional<shell::WebviewWindow> caller;
    if (auto refused = refused_unless_shell(call, caller)) return call.fail_record(std::move(*refused));
    if (caller->label() != "overlay")
        return call.fail_record(accessibility::Error{"access", std::string(accessibility::drag::WRONG_WINDOW)}.to_json());
    auto bundle = install_location::macos::running_bundle();
    if (!bundle) return call.ok(false);
    auto pending = std::make_shared<Call>(std::move(call));
    base::Executor::global().spawn_blocking([pending, path = install_location::macos::untranslocated(*bundle).string()] {
        auto started = accessibility::drag::start_from_elsewhere(pending->app(), "overlay", path);
        if (started) pending->ok(*started);
        else pending->fail_record(started.error().to_json());
    });
}

Handler automation_word(const char* word) {
    return [word](Call& call) {
        auto target = call.arg<std::string>("target");
        if (!target) return call.fail(target.error());
        if (auto refused = refused_page(call)) return call.fail_record(std::move(*refused));
        answer_from_blocking_pool(call, [word, target = std::move(*target)](const shell::AppHandle& app) {
            return automation::operate(app, word, target);
        });
    };
}

Handler folder_access_word(const char* word) {
    return [word](Call& call) {
        auto folder = call.arg<folder_access::Folder>("folder");
        if (!folder) return call.fail(folder.error());
        if (auto refused = refused_page(call)) return call.fail_record(std::move(*refused));
        answer_from_blocking_pool(call, [word, folder = *folder](const shell::AppHandle& app) {
            return folder_access::operate(app, word, folder);
        });
    };
}

}  // namespace

std::vector<Command> permission_commands() {
    return {
        {"screen_recording_read", Thread::async, screen_recording_word("read")},
        {"screen_recording_request", Thread::async, screen_recording_word("request")},
        {"screen_recording_disable", Thread::async, screen_recording_word("disable")},
        {"screen_recording_open_settings", Thread::async, screen_recording_word("openSettings")},
        {"screen_recording_repair", Thread::async, screen_recording_word("repair")},
        {"accessibility_read", Thread::async, accessibility_word("read")},
        {"accessibility_request", Thread::async, accessibility_word("request")},
        {"accessibility_open_settings", Thread::async, accessibility_word("openSettings")},
        {"accessibility_settings_bounds", Thread::async, accessibility_settings_bounds},
        {"accessibility_drag_app", Thread::async, accessibility_drag_app},
        {"automation_read", Thread::async, automation_word("read")},
        {"automation_request", Thread::async, automation_word("request")},
        {"automation_open_settings", Thread::async, automation_word("openSettings")},
        {"folder_access_read", Thread::async, folder_access_word("read")},
        {"folder_access_request", Thread::async, folder_access_word("request")},
        {"folder_access_open_settings", Thread::async, folder_access_word("openSettings")},
    };
}

}  // namespace wynd::dispatch
