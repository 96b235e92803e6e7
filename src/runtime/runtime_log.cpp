#include "runtime/runtime_log.hpp"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/log.hpp"
#include "shell/app.hpp"

namespace wynd {

namespace {

constexpr std::size_t MAX_PIECE = 64 * 1024;

// Creates `folder` and its missing parents with mode 0700.
bool make_private_folders(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return true;
    if (folder.has_parent_path() && folder.parent_path() != folder && !make_private_folders(folder.parent_path()))
        return false;
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return std::filesystem::is_directory(folder, error);
    return false;
}

}  // namespace

std::optional<std::filesystem::path> runtime_log_in(const std::filesystem::path& folder) {
    if (folder.empty() || !make_private_folders(folder)) return std::nullopt;
    return folder / "runtime.log";
}

std::optional<std::filesystem::path> route_runtime_stderr(const shell::AppHandle& app) {
    auto folder = app.folder(shell::Folder::data);
    if (!folder) return std::nullopt;
    return runtime_log_in(*folder);
}

void keep_runtime_log(base::UniqueFd stderr_pipe, std::optional<std::filesystem::path> log) {
    if (!stderr_pipe || !log) return;  // the descriptor closes here
    std::thread(run_log_keeper, std::move(stderr_pipe), std::move(*log)).detach();
}

void run_log_keeper(base::UniqueFd fd, const std::filesystem::path& log) {
    // The file is opened on the first piece and kept open between pieces.
    base::RotatingLog file(log, {.limit = RUNTIME_LOG_LIMIT, .file_mode = 0600, .create_dirs = true, .keep_open = true});
    std::string pending;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (;;) {
            auto lf = pending.find('\n', start);
            if (lf == std::string::npos) break;
            file.append(std::string_view(pending).substr(start, lf - start + 1));
            start = lf + 1;
        }
        pending.erase(0, start);
        while (pending.size() >= MAX_PIECE) {
            file.append(pending.substr(0, MAX_PIECE) + "\n");
            pending.erase(0, MAX_PIECE);
        }
    }
    // A last piece without LF at the end of the stream.
    if (!pending.empty()) file.append(pending + "\n");
}

}  // namespace wynd
