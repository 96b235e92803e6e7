#include "platform/os_version.hpp"

#include <charconv>
#include <cstdlib>
#include <mutex>

namespace wynd::platform {
namespace {

std::mutex override_mutex;
std::optional<macos_support::OsVersion> override_version;

bool read_number(std::string_view& text, unsigned& out) {
    const auto* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, out);
    if (error != std::errc() || next == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    return true;
}

}  // namespace

std::optional<macos_support::OsVersion> parse_os_version(std::string_view text) {
    macos_support::OsVersion version;
    unsigned* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!read_number(text, *parts[i])) return std::nullopt;
        if (text.empty()) return version;
        if (i == 2 || text.front() != '.') return std::nullopt;
        text.remove_prefix(1);
    }
    return std::nullopt;
}

macos_support::OsVersion os_version() {
    {
        std::lock_guard lock(override_mutex);
        if (override_version) return *override_version;
    }
    if (const char* text = std::getenv("WYND_HEADLESS_OS_VERSION")) {
        if (auto version = parse_os_version(text)) return *version;
    }
    return {15, 0, 0};
}

void set_os_version(std::optional<macos_support::OsVersion> version) {
    std::lock_guard lock(override_mutex);
    override_version = version;
}

}  // namespace wynd::platform
