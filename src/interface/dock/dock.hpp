#pragma once
// The Dock tile as the remote interface sets it: a custom icon and a badge,
// kept in one process-wide record so that what pages read is what the tile
// shows, and the reset when the remote page starts loading or its origin is
// withdrawn.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/guarded.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::shell {
class AppHandle;
}

namespace wynd::dock {

inline constexpr std::string_view ICON_SUBJECT = "The Dock icon";
inline constexpr std::string_view UNAVAILABLE = "Dock state unavailable";
inline constexpr std::string_view ICON_OFF_MAIN = "The Dock icon is set on the main thread";
inline constexpr std::string_view BADGE_OFF_MAIN = "The Dock badge is set on the main thread";
inline constexpr std::string_view NOT_DRAWABLE = "The Dock icon is not a picture AppKit can draw.";

// What the tile shows: a custom icon (none: the application's own) and a badge.
struct Dock {
    std::optional<std::vector<std::uint8_t>> icon;
    std::optional<std::string> badge;
};

// The one record of the process.
base::Guarded<Dock>& DOCK();

// {"supported":true,"custom":…,"badge":…|null}.
Result<nlohmann::ordered_json> state();

// Main thread: shows the PNG (none: the application's own icon).
Status apply(const shell::AppHandle& app, std::optional<std::span<const std::uint8_t>> png);
// Checks and shows a custom icon; the same bytes again change nothing.
Result<nlohmann::ordered_json> set_icon(const shell::AppHandle& app, std::span<const std::uint8_t> png);
// The application's own icon again; nothing when no custom one is shown.
Result<nlohmann::ordered_json> reset_icon(const shell::AppHandle& app);
// Shows `label` (empty or white space only: no badge).
Result<nlohmann::ordered_json> set_badge(const shell::AppHandle& app, const std::optional<std::string>& label);
// Posts to the main thread: the own icon back and no badge; failures are
// lines on standard error.
void reset(const shell::AppHandle& app);

// The page commands `dock_read`, `dock_set_icon`, `dock_reset_icon` and
// `dock_set_badge`.
std::vector<dispatch::Command> commands();

}  // namespace wynd::dock
