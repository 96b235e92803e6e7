// The copy commands: copy_item, copy_items and copy_text. Each reads its
// arguments on its task and resolves and writes in one blocking job; the
// general pasteboard is written from that job's thread.

#include "dispatch/command_table.hpp"
#include "exchange/files/commands.hpp"
#include "exchange/files/pasteboard_items.hpp"
#include "exchange/files/paths.hpp"
#include "shell/app.hpp"

namespace wynd::files {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view FILE_FAILED = "Could not copy that file.";
constexpr std::string_view FILES_FAILED = "Could not copy those files.";
constexpr std::string_view MESSAGE_FAILED = "Could not copy that message.";
constexpr std::string_view NO_FILE = "No file to copy.";

void copy_item(dispatch::Call& call) {
    auto args = call.args(dispatch::arg<std::string>("cwd"), dispatch::arg<std::string>("relativePath"));
    if (!args) return call.fail(args.error());
    auto& [cwd, relative] = *args;
    run_job(call, FILE_FAILED,
            [cwd = std::move(cwd), relative = std::move(relative)](const shell::AppHandle& app) -> Result<Json> {
                auto path = resolve_within(cwd, relative);
                if (!path) return std::unexpected(path.error());
                if (auto written = write_pasteboard_file(app.facilities().pasteboard, *path); !written)
                    return std::unexpected(written.error());
                return nullptr;
            });
}

void copy_items(dispatch::Call& call) {
    auto args = call.args(dispatch::arg<std::string>("cwd"), dispatch::arg<std::vector<std::string>>("relativePaths"),
                          dispatch::optional_arg<std::string>("text"), dispatch::optional_arg<std::string>("html"),
                          dispatch::optional_arg<std::string>("replacing"));
    if (!args) return call.fail(args.error());
    auto& [cwd, relatives, text, html, replacing] = *args;
    run_job(call, FILES_FAILED,
            [cwd = std::move(cwd), relatives = std::move(relatives), text = std::move(text), html = std::move(html),
             replacing = std::move(replacing)](const shell::AppHandle& app) -> Result<Json> {
                if (relatives.empty()) return base::fail(std::string(NO_FILE));
                // Every entry resolves before the pasteboard is touched.
                std::vector<std::string> paths;
                paths.reserve(relatives.size());
                for (const auto& relative : relatives) {
                    auto path = resolve_within(cwd, relative);
                    if (!path) return std::unexpected(path.error());
                    paths.push_back(std::move(*path));
                }
                if (auto written = copy_files(app.facilities().pasteboard, paths, text, html, replacing); !written)
                    return std::unexpected(written.error());
                return nullptr;
            });
}

void copy_text(dispatch::Call& call) {
    auto text = call.arg<std::string>("text");
    if (!text) return call.fail(text.error());
    run_job(call, MESSAGE_FAILED, [text = std::move(*text)](const shell::AppHandle& app) -> Result<Json> {
        if (auto written = write_pasteboard_text(app.facilities().pasteboard, text); !written)
            return std::unexpected(written.error());
        return nullptr;
    });
}

}  // namespace

std::vector<dispatch::Command> copy_commands() {
    using dispatch::Thread;
    return {
        {"copy_item", Thread::async, copy_item},
        {"copy_items", Thread::async, copy_items},
        {"copy_text", Thread::async, copy_text},
    };
}

}  // namespace wynd::files
