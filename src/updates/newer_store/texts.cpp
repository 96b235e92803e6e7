#include "updates/newer_store/texts.hpp"

#include <charconv>

namespace wynd::newer_store {

namespace {

std::optional<std::uint64_t> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A number part of a semantic version: digits, no leading zero.
std::optional<std::uint64_t> version_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return decimal(text);
}

std::string_view prompt_label(std::string_view channel) {
    if (channel == "dev") return "Development";
    if (channel == "beta") return "Beta";
    if (channel == "nightly") return "Nightly";
    return "Stable";
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> needed_line(const std::optional<std::string>& needs) {
    if (!needs) return std::nullopt;
    auto dot = needs->find('.');
    if (dot == std::string::npos) return std::nullopt;
    auto major = decimal(std::string_view(*needs).substr(0, dot));
    auto minor = decimal(std::string_view(*needs).substr(dot + 1));
    if (!major || !minor) return std::nullopt;
    return std::pair{*major, *minor};
}

std::optional<Version> version_numbers(std::string_view text) {
    auto core = text.substr(0, text.find_first_of("-+"));
    if (core.size() < text.size() && core.size() + 1 == text.size()) return std::nullopt;  // "1.2.3-" or "1.2.3+"
    Version version;
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto number = version_number(core.substr(0, dot));
        if (!number) return std::nullopt;
        *parts[i] = *number;
        core = i < 2 ? core.substr(dot + 1) : std::string_view{};
    }
    return version;
}

Prompt switch_prompt(std::string_view channel, const Version& version) {
    const std::string label(prompt_label(channel));
    const std::string numbers =
        std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
    return Prompt{
        "Switch to Wynd " + label + "?",
        "Wynd " + label + " " + numbers +
            " can open your projects, and your current update channel has no version that can. Wynd will get " +
            label + " updates from now on.",
        "Switch to " + label,
        "Cancel",
    };
}

}  // namespace wynd::newer_store
