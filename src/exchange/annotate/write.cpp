#include "exchange/annotate/write.hpp"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clock.hpp"
#include "exchange/annotate/png.hpp"

namespace wynd::annotate {
namespace {

// mkdir -p with 0700 for every folder it makes.
bool make_folders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (part.empty() || part == "/") continue;
        if (::mkdir(partial.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Milliseconds since the Unix epoch; 0 for a clock before it.
std::uint64_t wall_milliseconds() {
    const auto since = base::wall_now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    if (since.count() < 0) return 0;
    const __int128 ms = static_cast<__int128>(seconds.count()) * 1000 + nanos.count() / 1'000'000;
    return ms > static_cast<__int128>(UINT64_MAX - NAME_ATTEMPTS) ? UINT64_MAX - NAME_ATTEMPTS
                                                                   : static_cast<std::uint64_t>(ms);
}

}  // namespace

Result<std::string> write(const std::filesystem::path& folder, const Image& image) {
    if (!make_folders(folder)) return base::fail(std::string(FOLDER_FAILED));
    if (::chmod(folder.c_str(), 0700) != 0) return base::fail(std::string(PRIVATE_FAILED));

    const std::uint64_t ms = wall_milliseconds();
    for (int n = 0; n < NAME_ATTEMPTS; ++n) {
        const auto path = folder / ("annotation-" + std::to_string(ms + n) + ".png");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return base::fail(std::string(CREATE_FAILED));
        }
        const bool encoded = encode_png(fd, image);
        const bool closed = ::close(fd) == 0;
        if (!encoded || !closed) {
            ::unlink(path.c_str());
            return base::fail(std::string(SAVE_FAILED));
        }
        return path.string();
    }
    return base::fail(std::string(CREATE_FAILED));
}

}  // namespace wynd::annotate
