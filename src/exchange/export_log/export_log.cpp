#include "exchange/export_log/export_log.hpp"

#include <memory>

#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "runtime/runtime_proxy/file_request.hpp"
#include "shell/app.hpp"
#include "shell/dialogs.hpp"

namespace wynd::export_log {
namespace {

void save_export_path(dispatch::Call& call) {
    auto name = call.arg<std::string>("fileName");
    if (!name) return call.fail(name.error());
    auto answer = std::make_shared<dispatch::Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer, name = std::move(*name)] {
        shell::SavePanelRequest request;
        request.title = "Export log";
        request.name = name;
        if (auto downloads = answer->app().folder(shell::Folder::downloads)) request.folder = downloads->string();
        auto chosen = shell::save_panel(answer->app(), std::move(request));
        if (!chosen) return answer->fail(std::string(SAVE_PANEL_FAILED));
        if (!*chosen) return answer->ok(nullptr);
        answer->ok(archive_path(runtime_proxy::utf8_lossy(**chosen)));
    });
}

void show_error(dispatch::Call& call) {
    auto args = call.args(dispatch::arg<std::string>("title"), dispatch::arg<std::string>("message"));
    if (!args) return call.fail(args.error());
    auto& [title, message] = *args;
    auto answer = std::make_shared<dispatch::Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer, title = std::move(title), message = std::move(message)] {
        (void)shell::message_dialog(answer->app(), {title, message, true});
        answer->ok(nullptr);
    });
}

}  // namespace

std::string archive_path(std::string_view path) {
    if (path.ends_with(".tar.gz")) return std::string(path);
    if (path.ends_with(".gz")) path.remove_suffix(3);
    else if (path.ends_with(".tar")) path.remove_suffix(4);
    return std::string(path) + ".tar.gz";
}

std::vector<dispatch::Command> commands() {
    using dispatch::Thread;
    return {
        {"save_export_path", Thread::async, save_export_path},
        {"show_error", Thread::async, show_error},
    };
}

}  // namespace wynd::export_log
