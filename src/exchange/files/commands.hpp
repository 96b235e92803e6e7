#pragma once
// The page commands of Folder items: opening and revealing (open_item,
// open_item_with, file_apps, default_app, reveal_item, reveal_path,
// reveal_folder) and downloads (download_item, download_items). All are
// asynchronous: each reads its arguments on its task and puts its disk,
// process and workspace work into one job on the blocking pool; a job that
// ends without a result (it threw, or was dropped unrun) is answered with
// the command's own fixed sentence.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace wynd::dispatch {
class Call;
struct Command;
}
namespace wynd::shell {
class AppHandle;
}

namespace wynd::files {

inline constexpr std::string_view OPEN_FAILED = "Could not open that item.";
inline constexpr std::string_view READ_FAILED = "Could not read that item.";
inline constexpr std::string_view REVEAL_FAILED = "Could not reveal that item.";
inline constexpr std::string_view DOWNLOAD_FAILED = "Could not download that item.";
inline constexpr std::string_view DOWNLOADS_FAILED = "Could not download those items.";

using Job = std::function<Result<nlohmann::ordered_json>(const shell::AppHandle& app)>;

// Runs `job` on the blocking pool and answers `call` with its result, or
// with `failed` when the job throws or is dropped without running.
void run_job(dispatch::Call& call, std::string_view failed, Job job);

// The page commands above, then the copying ones (pasteboard_items.hpp)
// and Quick Look's (preview.hpp).
std::vector<dispatch::Command> commands();

}  // namespace wynd::files
