#pragma once
// The texts made from a refusal: the version the store needs and the
// channel-switch confirmation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace wynd::newer_store {

// `needs` read as "major.minor" (decimal, one optional leading "+" each);
// none for anything else.
std::optional<std::pair<std::uint64_t, std::uint64_t>> needed_line(const std::optional<std::string>& needs);

struct Prompt {
    std::string title;
    std::string message;
    std::string confirm;
    std::string cancel;
    friend bool operator==(const Prompt&, const Prompt&) = default;
};

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

// The confirmation offering to move to `channel`, whose feed offers `version`.
Prompt switch_prompt(std::string_view channel, const Version& version);

// The three numbers of a semantic version text ("1.4.0-beta.3+b7" gives
// 1.4.0); none when the text is not a semantic version.
std::optional<Version> version_numbers(std::string_view text);

}  // namespace wynd::newer_store
