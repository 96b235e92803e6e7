#include "exchange/attachments/pickers.hpp"

#include <memory>

#include <boost/url/parse.hpp>

#include "base/ascii.hpp"
#include "base/exec/executor.hpp"
#include "dispatch/command_table.hpp"
#include "runtime/runtime_proxy/file_request.hpp"
#include "shell/app.hpp"

namespace wynd::attachments {
namespace {

std::optional<std::string> url_path(std::string_view text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed) return std::nullopt;
    if (parsed->has_authority()) {
        if (parsed->has_userinfo() || parsed->has_port()) return std::nullopt;
        const auto host = parsed->encoded_host();
        if (!host.empty() && host != "localhost") return std::nullopt;
    }
    const auto path = parsed->encoded_path();
    if (!path.starts_with('/')) return std::nullopt;  // not hierarchical
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            int hi = base::hex_value(path[i + 1]);
            int lo = base::hex_value(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                decoded += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        decoded += path[i];
    }
    return decoded;
}

void pick_files(dispatch::Call& call) {
    auto answer = std::make_shared<dispatch::Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer] {
        auto paths = pick_paths(answer->app());
        if (!paths) return answer->fail(paths.error());
        shell::Json out = shell::Json::array();
        for (const auto& path : *paths) out.push_back(runtime_proxy::utf8_lossy(path));
        answer->ok(std::move(out));
    });
}

void pick_folder(dispatch::Call& call) {
    auto answer = std::make_shared<dispatch::Call>(std::move(call));
    base::Executor::global().spawn_blocking([answer] {
        auto chosen = shell::open_panel(answer->app(), {shell::OpenPanelRequest::Choose::folder, "Choose Wynd folder"});
        if (!chosen) return answer->fail(std::string(FOLDER_PICKER_FAILED));
        if (!*chosen) return answer->ok(nullptr);
        auto paths = local_paths(**chosen);
        if (paths.empty()) return answer->ok(nullptr);
        answer->ok(runtime_proxy::utf8_lossy(paths.front()));
    });
}

}  // namespace

std::vector<std::string> local_paths(const std::vector<shell::PanelEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) {
        if (entry.kind == shell::PanelEntry::Kind::path) {
            out.push_back(entry.value);
        } else if (auto path = url_path(entry.value)) {
            out.push_back(std::move(*path));
        }
    }
    return out;
}

Result<std::vector<std::string>> pick_paths(const shell::AppHandle& app) {
    auto chosen = shell::open_panel(app, {shell::OpenPanelRequest::Choose::files, "Attach files"});
    if (!chosen) return base::fail(std::string(FILE_PICKER_FAILED));
    if (!*chosen) return std::vector<std::string>{};
    return local_paths(**chosen);
}

std::vector<dispatch::Command> commands() {
    using dispatch::Thread;
    return {
        {"pick_files", Thread::async, pick_files},
        {"pick_folder", Thread::async, pick_folder},
    };
}

}  // namespace wynd::attachments
