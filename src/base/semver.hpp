#pragma once
// Semantic versions as the updater, the update policy and the install checks
// compare them: major.minor.patch, an optional pre-release and optional build
// metadata.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace wynd::base {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // without the "-"; empty when there is none
    std::string build;  // without the "+"; empty when there is none

    // Strict form: numbers without leading zeros, dot-separated non-empty
    // identifiers of [0-9A-Za-z-], numeric pre-release identifiers without
    // leading zeros. Anything else is none.
    static std::optional<SemVer> parse(std::string_view text);
    // `parse` with a sentence for a text that is not a version.
    static base::Result<SemVer> read(std::string_view text);

    std::string text() const;
    // The pre-release up to its first dot (all of it without a dot).
    std::string_view pre_first() const;
    // The release channel a version is published on: "stable" without a
    // pre-release, else the pre-release up to its first dot.
    std::string_view channel() const;

    // Precedence (major, minor, patch, then pre-release, a version with a
    // pre-release below the same one without), then build metadata compared
    // the same way with an absent one lowest. Equal only when all five agree.
    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace wynd::base
