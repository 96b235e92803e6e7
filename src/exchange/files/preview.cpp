#include "exchange/files/preview.hpp"

#include <filesystem>
#include <iostream>
#include <memory>

#include <sys/stat.h>

#include "base/exec/executor.hpp"
#include "base/json.hpp"
#include "dispatch/command_table.hpp"
#include "exchange/files/paths.hpp"

namespace wynd::files {
namespace {

using Json = nlohmann::ordered_json;

struct Request {
    std::string cwd;
    std::vector<std::string> relative_paths;
    std::optional<std::uint64_t> index;
    std::optional<quick_look::CssViewportRect> rect;
};

Result<Request> read_request(const dispatch::Call& call) {
    auto args = call.args(dispatch::arg<std::string>("cwd"), dispatch::arg<std::vector<std::string>>("relativePaths"),
                          dispatch::optional_arg<std::uint64_t>("index"), dispatch::optional_arg<Json>("rect"));
    if (!args) return base::fail(args.error());
    auto& [cwd, paths, index, rect_value] = *args;
    Request request;
    request.cwd = std::move(cwd);
    request.relative_paths = std::move(paths);
    request.index = index;
    if (rect_value) {
        auto rect = quick_look::read_css_viewport_rect(*rect_value, "rect", "/rect", call.repeated());
        if (!rect) return base::fail("The argument rect of the command " + call.command() + " is not valid: " +
                                     rect.error());
        request.rect = *rect;
    }
    return request;
}

quick_look::Caller caller_of(const dispatch::Call& call) {
    return {call.request().webview_label, call.request().window_label};
}

// Runs a command's whole body on the blocking pool: resolving entries may
// walk the Folder (up to SEARCH_LIMIT entries per entry) and the request
// then waits on the main thread without a bound, neither of which may hold
// a task thread.
template <class Body>
void on_blocking_pool(dispatch::Call& call, Body body) {
    auto held = std::make_shared<dispatch::Call>(std::move(call));
    base::Executor::global().spawn_blocking([held, body = std::move(body)] {
        try {
            held->answer(body(held->app()));
        } catch (const std::exception& error) {
            if (!held->answered()) held->fail(base::json::failure_sentence("The command " + held->command(), error));
        } catch (...) {
            // Answered below.
        }
        if (!held->answered()) held->fail("Quick Look did not finish.");
    });
}

void quick_look_open(dispatch::Call& call) {
    auto request = read_request(call);
    if (!request) return call.fail(request.error());
    auto toggle = call.optional_arg<bool>("toggle");
    if (!toggle) return call.fail(toggle.error());
    on_blocking_pool(call, [request = std::move(*request), toggle = toggle->value_or(false),
                            caller = caller_of(call)](const shell::AppHandle& app) -> Result<Json> {
        if (toggle) {
            auto closed = quick_look::close(app, caller);
            if (!closed) return base::fail(closed.error());
            if (*closed) return true;
        }
        auto list = preview(request.cwd, request.relative_paths, request.index, request.rect);
        if (!list) return base::fail(list.error());
        auto opened = quick_look::open(app, caller, std::move(list->first), list->second, toggle);
        if (!opened) return base::fail(opened.error());
        return true;
    });
}

void quick_look_update(dispatch::Call& call) {
    auto request = read_request(call);
    if (!request) return call.fail(request.error());
    on_blocking_pool(call, [request = std::move(*request),
                            caller = caller_of(call)](const shell::AppHandle& app) -> Result<Json> {
        auto list = preview(request.cwd, request.relative_paths, request.index, request.rect);
        if (!list) {
            if (auto closed = quick_look::close(app, caller); !closed)
                std::cerr << rejected_update_line(closed.error()) << std::endl;
            return base::fail(list.error());
        }
        auto updated = quick_look::update(app, caller, std::move(list->first), list->second);
        if (!updated) return base::fail(updated.error());
        return nullptr;
    });
}

void quick_look_close(dispatch::Call& call) {
    on_blocking_pool(call, [caller = caller_of(call)](const shell::AppHandle& app) -> Result<Json> {
        auto closed = quick_look::close(app, caller);
        if (!closed) return base::fail(closed.error());
        return nullptr;
    });
}

}  // namespace

Result<std::pair<std::vector<quick_look::PreviewFile>, std::size_t>> preview(
    const std::string& cwd, const std::vector<std::string>& relative_paths, std::optional<std::uint64_t> index,
    std::optional<quick_look::CssViewportRect> rect) {
    if (relative_paths.empty()) return base::fail(std::string(NOTHING_SELECTED));
    const std::size_t selected =
        index ? std::size_t(std::min<std::uint64_t>(*index, relative_paths.size() - 1)) : std::size_t(0);

    std::vector<std::string> resolved;
    std::optional<std::size_t> selected_position;
    for (std::size_t i = 0; i < relative_paths.size(); ++i) {
        auto path = resolve_within(cwd, relative_paths[i]);
        if (path) {
            resolved.push_back(std::move(*path));
            if (i == selected) selected_position = resolved.size() - 1;
            continue;
        }
        if (path.error() == PATH_ESCAPES) return base::fail(path.error());
        std::error_code error;
        const bool exists = std::filesystem::exists(std::filesystem::path(cwd) / relative_paths[i], error);
        if (error || exists) return base::fail(path.error());
    }
    if (!selected_position) {
        selected_position = 0;
        rect.reset();
    }

    std::vector<quick_look::PreviewFile> files;
    for (std::size_t position = 0; position < resolved.size(); ++position) {
        struct stat info {};
        if (::stat(resolved[position].c_str(), &info) != 0) continue;
        files.push_back({resolved[position], position == *selected_position ? rect : std::nullopt});
    }
    if (files.empty()) return base::fail(std::string(NO_LONGER_AVAILABLE));

    std::size_t start = 0;
    if (*selected_position < resolved.size()) {
        const std::filesystem::path wanted(resolved[*selected_position]);
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (std::filesystem::path(files[i].path) == wanted) {
                start = i;
                break;
            }
        }
    }
    return std::pair{std::move(files), start};
}

std::string rejected_update_line(const std::string& error) {
    return "Wynd could not close Quick Look after a rejected update: " + error;
}

std::vector<dispatch::Command> preview_commands() {
    using dispatch::Thread;
    return {
        {"quick_look_open", Thread::async, quick_look_open},
        {"quick_look_update", Thread::async, quick_look_update},
        {"quick_look_close", Thread::async, quick_look_close},
    };
}

}  // namespace wynd::files
