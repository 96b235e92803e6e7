#include "base/semver.hpp"

#include <charconv>
#include <vector>

namespace wynd::base {
namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::uint64_t> number(std::string_view text) {
    if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

bool identifiers_valid(std::string_view text, bool numeric_without_leading_zero) {
    for (auto part : split_dots(text)) {
        if (part.empty()) return false;
        for (char c : part) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return false;
        }
        if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part.front() == '0') return false;
    }
    return true;
}

// Identifier lists: numeric ones compare as numbers and below alphanumeric
// ones, others byte by byte; a shorter list that is a prefix is lower.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    auto left = split_dots(a);
    auto right = split_dots(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        bool ln = all_digits(left[i]);
        bool rn = all_digits(right[i]);
        if (ln && rn) {
            // Compare digit strings as numbers without overflow.
            auto l = left[i].substr(std::min(left[i].find_first_not_of('0'), left[i].size()));
            auto r = right[i].substr(std::min(right[i].find_first_not_of('0'), right[i].size()));
            if (l.size() != r.size()) return l.size() <=> r.size();
            if (auto c = l.compare(r); c != 0) return c <=> 0;
            // Build metadata may keep leading zeros: equal numbers written
            // differently are different versions, the shorter text first.
            if (left[i].size() != right[i].size()) return left[i].size() <=> right[i].size();
            continue;
        }
        if (ln != rn) return ln ? std::strong_ordering::less : std::strong_ordering::greater;
        if (auto c = left[i].compare(right[i]); c != 0) return c <=> 0;
    }
    return left.size() <=> right.size();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer version;
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (!identifiers_valid(version.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        version.pre = std::string(text.substr(dash + 1));
        if (!identifiers_valid(version.pre, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]);
    auto minor = number(core[1]);
    auto patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

base::Result<SemVer> SemVer::read(std::string_view text) {
    if (auto version = parse(text)) return *version;
    return base::fail("\"" + std::string(text) + "\" is not a semantic version.");
}

std::string SemVer::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + pre;
    if (!build.empty()) out += "+" + build;
    return out;
}

std::string_view SemVer::pre_first() const {
    std::string_view view(pre);
    return view.substr(0, view.find('.'));
}

std::string_view SemVer::channel() const { return pre.empty() ? std::string_view("stable") : pre_first(); }

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (!a.pre.empty()) {
        if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
    }
    if (a.build.empty() != b.build.empty()) return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    if (!a.build.empty()) return compare_identifiers(a.build, b.build);
    return std::strong_ordering::equal;
}

}  // namespace wynd::base
