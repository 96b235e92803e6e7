#include "backends/headless/os_version.hpp"

#include <charconv>

namespace wynd::headless {
namespace {

bool read_number(std::string_view& text, unsigned& out) {
    const auto* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, out);
    if (error != std::errc() || next == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    return true;
}

}  // namespace

HeadlessOsVersion::HeadlessOsVersion(platform::OsVersion version) : version_(version) {}

platform::OsVersion HeadlessOsVersion::current() const {
    std::lock_guard lock(mutex_);
    return version_;
}

void HeadlessOsVersion::set(platform::OsVersion version) {
    std::lock_guard lock(mutex_);
    version_ = version;
}

std::optional<platform::OsVersion> HeadlessOsVersion::parse(std::string_view text) {
    platform::OsVersion version;
    unsigned* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!read_number(text, *parts[i])) return std::nullopt;
        if (text.empty()) return version;
        if (i == 2 || text.front() != '.') return std::nullopt;
        text.remove_prefix(1);
    }
    return std::nullopt;
}

}  // namespace wynd::headless
