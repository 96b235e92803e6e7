#include "base/executable.hpp"

#include <system_error>

namespace wynd::base {

const std::optional<std::filesystem::path>& executable_path() {
    static const std::optional<std::filesystem::path> path = []() -> std::optional<std::filesystem::path> {
        std::error_code error;
        auto read = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error || read.empty()) return std::nullopt;
        return read;
    }();
    return path;
}

}  // namespace wynd::base
