#pragma once
// Whether the user is presumed to live under European-style privacy rules
// (EEA, United Kingdom, Switzerland and their overseas parts), from the
// locale's territory and the system time zone. Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace wynd::gdpr_region {

// The decision: the region code equals a listed region, or the zone name
// equals a listed zone. Exact, case-sensitive.
bool matches(const std::optional<std::string>& region, std::string_view zone);

// The territory of a POSIX locale name as written ("de_DE.UTF-8" -> "DE",
// "pt_BR@euro" -> "BR"); none for "C", "POSIX" or a name without one.
std::optional<std::string> territory_of(std::string_view locale);

// The locale's territory from LC_ALL, else LC_MESSAGES, else LANG (the first
// that is set and not empty).
std::optional<std::string> current_region();

// The zone name from TZ (a leading ':' dropped; a path under a zoneinfo
// folder reduced to the zone's name), else the target of /etc/localtime.
std::string current_zone();

// `matches(current_region(), current_zone())`.
bool current();

}  // namespace wynd::gdpr_region
