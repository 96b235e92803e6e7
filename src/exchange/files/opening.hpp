#pragma once
// Opening, revealing and the applications of Folder items: what the
// commands of commands.cpp run inside their jobs. Opening and revealing go
// through the opener (the desktop's tools, a bounded wait); the
// applications come from the desktop's workspace facility.
//
// Everything here blocks (disk, tools, the desktop's application database):
// callers run it on the blocking pool.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "platform/workspace.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::files {

inline constexpr std::string_view NOT_AN_APP = "Not an app.";

// One application able to open an item, as pages receive it.
struct FileApp {
    std::string name;
    std::string path;
    bool is_default = false;

    // {"name", "path", "default"}, in that order.
    nlohmann::ordered_json to_json() const;
    bool operator==(const FileApp&) const = default;
};

// An application's name: the desktop's own, else the last component of its
// path without the final extension (Preview.app -> Preview, My.Tool.app ->
// My.Tool), invalid UTF-8 replaced; none for a path without a last
// component.
std::optional<std::string> application_name(const platform::Application& application);

// Opens `path` with its default application.
Status open_path(const shell::AppHandle& app, const std::string& path);

// Opens `path` in the application `application` (a path or a name, handed
// to the desktop's tool as it is).
Status open_path_with(const shell::AppHandle& app, const std::string& path, const std::string& application);

// Shows `path` selected in the file manager.
Status reveal(const shell::AppHandle& app, const std::string& path);

// Shows `path` (a full or home-relative path, `home` for "~") selected in
// the file manager, wherever it is.
Status reveal_any(const shell::AppHandle& app, const std::string& path, const std::optional<std::string>& home);

// The applications for `path`: the default one first, then those the
// desktop counts as able to open it, then those of `bundle_ids` in the
// page's order; each path once (byte for byte). None when `path` is not
// valid UTF-8.
std::optional<std::vector<FileApp>> apps_for(const shell::AppHandle& app, const std::string& path,
                                             const std::vector<std::string>& bundle_ids);

// The name of the default application of `path`; none when there is none
// or `path` is not valid UTF-8.
std::optional<std::string> default_app_name(const shell::AppHandle& app, const std::string& path);

}  // namespace wynd::files
