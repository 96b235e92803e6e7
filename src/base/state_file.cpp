#include "base/state_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/process.hpp"
#include "base/random.hpp"

namespace wynd::base {
namespace {


void log_unreadable(const std::filesystem::path& path, std::string_view why) {
    std::string line = "Wynd could not read " + path.string() + ": ";
    line += why;
    if (!line.ends_with('.')) line += '.';
    log_failure(line);
}

}  // namespace

Status write_state_file(const std::filesystem::path& path, std::string_view contents, mode_t mode,
                        std::string_view fixed_temporary) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::filesystem::path temp;
    UniqueFd fd;
    auto not_created = [&](int err) { return fail("Could not create " + temp.string() + ": " + base::errno_text(err)); };
    if (!fixed_temporary.empty()) {
        temp = dir / fixed_temporary;
        fd = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd) return not_created(errno);
    }
    for (int attempt = 0; !fd; ++attempt) {
        std::string name = ".tmp";
        for (unsigned char byte : random_bytes(6)) name += ALPHABET[byte % (sizeof ALPHABET - 1)];
        temp = dir / name;
        fd = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd && (errno != EEXIST || attempt == 16)) return not_created(errno);
    }
    auto failed = [&](std::string reason) {
        (void)::unlink(temp.c_str());
        return fail("Could not write " + temp.string() + ": " + reason);
    };
    if (::fchmod(fd.get(), mode) != 0) return failed(base::errno_text(errno));
    if (auto written = write_all(fd.get(), contents); !written) return failed(written.error());
    if (::fsync(fd.get()) != 0) return failed(base::errno_text(errno));
    fd.reset();
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string text =
            "Could not move " + temp.string() + " over " + path.string() + ": " + base::errno_text(errno);
        if (fixed_temporary.empty()) (void)::unlink(temp.c_str());
        return fail(text);
    }
    // Make the rename itself durable.
    UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir_fd) (void)::fsync(dir_fd.get());
    return ok();
}

Status save_state_file(const std::filesystem::path& path, std::string_view contents, std::string_view no_folder,
                       mode_t mode) {
    if (!path.has_parent_path()) return fail(std::string(no_folder));
    if (auto made = make_state_folder(path.parent_path()); !made) return made;
    return write_state_file(path, contents, mode);
}

Status make_state_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail("Could not create the folder " + folder.string() + ": " + error.message());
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
        if (err != ENOENT) log_unreadable(path, base::errno_text(err));
        return std::nullopt;
    }
    std::string out;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            log_unreadable(path, base::errno_text(errno));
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

Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path) {
    auto unreadable = [&](int err) { return fail("Could not read " + path.string() + ": " + std::strerror(err)); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return unreadable(errno);
    }
    std::string bytes;
    char buffer[4096];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (error != 0) return unreadable(error);
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace wynd::base
