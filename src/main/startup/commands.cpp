#include "main/startup/commands.hpp"

#include "permissions/desktop_capabilities/commands.hpp"
#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "interface/skin/own_page.hpp"
#include "interface/skin/switcher.hpp"
#include "runtime/desktop.hpp"
#include "runtime/lifecycle.hpp"
#include "runtime/lines.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/services.hpp"

namespace wynd {
namespace {

// Sends the migration's end to the runtime when its ready line announced one.
Status record_migration_complete(const shell::AppHandle& app) {
    auto* desktop = desktop_of(app);
    if (desktop == nullptr) return base::fail("Desktop state unavailable.");
    auto slot = desktop->host.lock();
    if (!slot || !**slot) return base::fail("Runtime unavailable.");
    if ((**slot)->migration().is_null()) return base::ok();
    if (!(**slot)->write(IDENTITY_MIGRATION_COMPLETE_LINE)) {
        return base::fail("Cannot reach the runtime to record migration completion.");
    }
    return base::ok();
}

void complete_identity_migration(dispatch::Call& call) {
    auto window = call.window();
    if (!window) return call.fail(window.error());
    if (auto own = skin::require_shell(call.app(), *window); !own) return call.fail(own.error());
    auto answer = std::make_shared<dispatch::Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer] {
        Status done = base::fail("Could not record migration completion.");
        try {
            done = record_migration_complete(answer->app());
        } catch (...) {
            done = base::fail("Could not record migration completion.");
        }
        answer->answer(std::move(done));
    });
}

// A synchronous command of desktop_capabilities on the calling window.
template <Result<shell::Json> (*Body)(const shell::AppHandle&, const shell::WebviewWindow&)>
void on_caller(dispatch::Call& call) {
    auto window = call.window();
    if (!window) return call.fail(window.error());
    auto answer = Body(call.app(), *window);
    if (!answer) return call.fail(answer.error());
    call.ok(std::move(*answer));
}

// Only the active remote interface's page may quit Wynd: its window is
// granted the command on any HTTPS host, so any other page it shows must be
// refused here.
void app_quit(dispatch::Call& call) {
    const auto& request = call.request();
    const auto& label = request.webview_label.empty() ? request.window_label : request.webview_label;
    if (auto allowed = skin::check_active_page(call.app(), label, request.url); !allowed)
        return call.fail(allowed.error());
    auto answer = std::make_shared<dispatch::Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer] {
        quit(answer->app());
        answer->ok();
    });
}

void quit_required_update(dispatch::Call& call) {
    update_enforcement::quit_required_update(call.app());
    call.ok();
}

}  // namespace

std::vector<dispatch::Command> startup_commands() {
    using dispatch::Thread;
    return {
        {"app_restart", Thread::main, on_caller<desktop_capabilities::app_restart>},
        {"update_install", Thread::main, on_caller<desktop_capabilities::update_install>},
        {"update_install_cancel", Thread::main, on_caller<desktop_capabilities::update_install_cancel>},
        {"app_quit", Thread::async, app_quit},
        {"complete_identity_migration", Thread::async, complete_identity_migration},
        {"quit_required_update", Thread::main, quit_required_update},
    };
}

}  // namespace wynd
