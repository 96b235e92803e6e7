#include "base/state_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/process.hpp"

namespace wynd::base {
namespace {

std::string reason(int err) { return std::strerror(err); }

void log_unreadable(const std::filesystem::path& path, std::string_view why) {
    std::string line = "Wynd could not read " + path.string() + ": ";
    line += why;
    if (!line.ends_with('.')) line += '.';
    log_failure(line);
}

}  // namespace

Status write_state_file(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const auto temp = dir / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(counter++) + ".tmp");
    auto failed = [&](std::string_view step, int err) {
        (void)::unlink(temp.c_str());
        return fail("Could not " + std::string(step) + " " + path.string() + ": " + reason(err) + ".");
    };

    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd) {
        const int err = errno;
        return fail("Could not write " + path.string() + ": " + reason(err) + ".");
    }
    if (::fchmod(fd.get(), mode) != 0) return failed("write", errno);
    if (auto written = write_all(fd.get(), contents); !written) {
        (void)::unlink(temp.c_str());
        return fail("Could not write " + path.string() + ": " + written.error());
    }
    if (::fsync(fd.get()) != 0) return failed("write", errno);
    fd.reset();
    if (::rename(temp.c_str(), path.c_str()) != 0) return failed("replace", errno);
    // Make the rename itself durable.
    UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd) (void)::fsync(dir_fd.get());
    return ok();
}

Status write_state_json(const std::filesystem::path& path, const nlohmann::ordered_json& value, mode_t mode) {
    std::string text;
    try {
        text = value.dump();
    } catch (const std::exception& ex) {
        return fail("Could not write " + path.string() + ": " + ex.what() + ".");
    }
    return write_state_file(path, text, mode);
}

std::optional<std::string> read_state_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        if (err != ENOENT) log_unreadable(path, reason(err));
        return std::nullopt;
    }
    std::string out;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            log_unreadable(path, reason(errno));
            return std::nullopt;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<nlohmann::ordered_json> read_state_json(const std::filesystem::path& path) {
    auto text = read_state_file(path);
    if (!text) return std::nullopt;
    auto value = json::parse_value(*text);
    if (!value) {
        log_unreadable(path, value.error());
        return std::nullopt;
    }
    return std::move(*value);
}

}  // namespace wynd::base
