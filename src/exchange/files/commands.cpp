#include "exchange/files/commands.hpp"

#include <cstdlib>
#include <memory>
#include <optional>

#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "exchange/files/downloads.hpp"
#include "exchange/files/opening.hpp"
#include "exchange/files/pasteboard_items.hpp"
#include "exchange/files/paths.hpp"
#include "exchange/files/preview.hpp"
#include "exchange/files/zip_archive.hpp"

namespace wynd::files {
namespace {

using Json = nlohmann::ordered_json;

// Holds the call while its job is queued or running; the last holder to go
// answers it with the fixed sentence when nothing else did.
struct PendingCall {
    PendingCall(dispatch::Call call, std::string_view failed) : call(std::move(call)), failed(failed) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() {
        if (call && !call->answered()) call->fail(std::string(failed));
    }
    // Answers with the job's result (the fixed sentence when it has none).
    // The call, and with it the job's handle to the application, goes
    // before the answer does: the answer may let the application end at
    // once, and its last handle is then not this pool thread's.
    void answer(std::optional<Result<Json>> result) {
        shell::Responder responder = std::move(call->responder());
        call.reset();
        if (result && *result) responder.ok(std::move(**result));
        else responder.err(result ? std::move(result->error()) : std::string(failed));
    }
    std::optional<dispatch::Call> call;
    std::string_view failed;
};

struct ItemAddress {
    std::string cwd;
    std::string relative;
};

Result<ItemAddress> read_address(const dispatch::Call& call) {
    auto args = call.args(dispatch::arg<std::string>("cwd"), dispatch::arg<std::string>("relativePath"));
    if (!args) return base::fail(args.error());
    auto& [cwd, relative] = *args;
    return ItemAddress{std::move(cwd), std::move(relative)};
}

void open_item(dispatch::Call& call) {
    auto item = read_address(call);
    if (!item) return call.fail(item.error());
    run_job(call, OPEN_FAILED, [item = std::move(*item)](const shell::AppHandle& app) -> Result<Json> {
        auto path = resolve_within(item.cwd, item.relative);
        if (!path) return base::fail(path.error());
        if (auto opened = open_path(app, *path); !opened) return base::fail(opened.error());
        return nullptr;
    });
}

void open_item_with(dispatch::Call& call) {
    auto item = read_address(call);
    if (!item) return call.fail(item.error());
    auto application = call.arg<std::string>("app");
    if (!application) return call.fail(application.error());
    if (application->empty() || application->find('\0') != std::string::npos) return call.fail(std::string(NOT_AN_APP));
    run_job(
        call, OPEN_FAILED,
        [item = std::move(*item), application = std::move(*application)](const shell::AppHandle& app) -> Result<Json> {
            auto path = resolve_within(item.cwd, item.relative);
            if (!path) return base::fail(path.error());
            if (auto opened = open_path_with(app, *path, application); !opened) return base::fail(opened.error());
            return nullptr;
        });
}

void file_apps(dispatch::Call& call) {
    auto item = read_address(call);
    if (!item) return call.fail(item.error());
    auto bundle_ids = call.arg<std::vector<std::string>>("bundleIds");
    if (!bundle_ids) return call.fail(bundle_ids.error());
    run_job(
        call, READ_FAILED,
        [item = std::move(*item), bundle_ids = std::move(*bundle_ids)](const shell::AppHandle& app) -> Result<Json> {
            auto path = resolve_within(item.cwd, item.relative);
            if (!path) return base::fail(path.error());
            auto apps = apps_for(app, *path, bundle_ids);
            if (!apps) return nullptr;
            Json list = Json::array();
            for (const auto& one : *apps) list.push_back(one.to_json());
            return list;
        });
}

void default_app(dispatch::Call& call) {
    auto item = read_address(call);
    if (!item) return call.fail(item.error());
    run_job(call, READ_FAILED, [item = std::move(*item)](const shell::AppHandle& app) -> Result<Json> {
        auto path = resolve_within(item.cwd, item.relative);
        if (!path) return base::fail(path.error());
        auto name = default_app_name(app, *path);
        if (!name) return nullptr;
        return *name;
    });
}

void reveal_item(dispatch::Call& call) {
    auto item = read_address(call);
    if (!item) return call.fail(item.error());
    run_job(call, REVEAL_FAILED, [item = std::move(*item)](const shell::AppHandle& app) -> Result<Json> {
        auto path = resolve_within(item.cwd, item.relative);
        if (!path) return base::fail(path.error());
        if (auto revealed = reveal(app, *path); !revealed) return base::fail(revealed.error());
        return nullptr;
    });
}

void reveal_path(dispatch::Call& call) {
    auto path = call.arg<std::string>("path");
    if (!path) return call.fail(path.error());
    run_job(call, REVEAL_FAILED, [path = std::move(*path)](const shell::AppHandle& app) -> Result<Json> {
        std::optional<std::string> home;
        if (const char* value = std::getenv("HOME")) home = value;
        if (auto revealed = reveal_any(app, path, home); !revealed) return base::fail(revealed.error());
        return nullptr;
    });
}

void reveal_folder(dispatch::Call& call) {
    auto cwd = call.arg<std::string>("cwd");
    if (!cwd) return call.fail(cwd.error());
    run_job(call, OPEN_FAILED, [cwd = std::move(*cwd)](const shell::AppHandle& app) -> Result<Json> {
        auto folder = resolve_within(cwd, "");
        if (!folder) return base::fail(folder.error());
        if (auto opened = open_path(app, *folder); !opened) return base::fail(opened.error());
        return nullptr;
    });
}

void download_item(dispatch::Call& call) {
    auto item = read_address(call);
    if (!item) return call.fail(item.error());
    auto downloads = downloads_folder(call.app());
    if (!downloads) return call.fail(downloads.error());
    run_job(call, DOWNLOAD_FAILED,
            [item = std::move(*item), downloads = std::move(*downloads)](const shell::AppHandle& app) -> Result<Json> {
                auto path = resolve_within(item.cwd, item.relative);
                if (!path) return base::fail(path.error());
                auto placed = place_download(downloads, *path);
                if (!placed) return base::fail(placed.error());
                note_download(app, *placed);
                return shown(*placed);
            });
}

void download_items(dispatch::Call& call) {
    auto items = call.arg<Json>("items");
    if (!items) return call.fail(items.error());
    auto sources = read_download_sources(*items, "/items", call.repeated());
    if (!sources) return call.fail("The argument items of the command download_items is not valid: " + sources.error());
    auto archive_name = call.optional_arg<std::string>("archiveName");
    if (!archive_name) return call.fail(archive_name.error());
    auto downloads = downloads_folder(call.app());
    if (!downloads) return call.fail(downloads.error());
    run_job(call, DOWNLOADS_FAILED,
            [sources = std::move(*sources), archive_name = std::move(*archive_name),
             downloads = std::move(*downloads)](const shell::AppHandle& app) -> Result<Json> {
                auto paths = resolve_download_sources(sources);
                if (!paths) return base::fail(paths.error());
                auto placed = place_download_zip(downloads, *paths, archive_name);
                if (!placed) return base::fail(placed.error());
                note_download(app, *placed);
                return shown(*placed);
            });
}

}  // namespace

void run_job(dispatch::Call& call, std::string_view failed, Job job) {
    auto pending = std::make_shared<PendingCall>(std::move(call), failed);
    base::Executor::global().spawn_blocking([pending, job = std::move(job)] {
        std::optional<Result<Json>> result;
        try {
            result = job(pending->call->app());
        } catch (...) {
            // Answered with the command's fixed sentence.
        }
        pending->answer(std::move(result));
    });
}

std::vector<dispatch::Command> commands() {
    using dispatch::Thread;
    std::vector<dispatch::Command> list = {
        {"open_item", Thread::async, open_item},
        {"open_item_with", Thread::async, open_item_with},
        {"file_apps", Thread::async, file_apps},
        {"default_app", Thread::async, default_app},
        {"reveal_item", Thread::async, reveal_item},
        {"reveal_path", Thread::async, reveal_path},
        {"reveal_folder", Thread::async, reveal_folder},
        {"download_item", Thread::async, download_item},
        {"download_items", Thread::async, download_items},
    };
    for (auto more : {copy_commands, preview_commands})
        for (auto& command : more()) list.push_back(std::move(command));
    return list;
}

}  // namespace wynd::files
