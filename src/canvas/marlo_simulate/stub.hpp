#pragma once
// The developer simulation's choices: whether the runtime uses the local
// stub of the maker's service ("marlo-stub": "on" or "off") and which
// account state the stub acts out ("marlo-stub-state": one key), two small
// files in the application data folder, each replaced whole (written to a
// temporary file and renamed) because the runtime reads the state file at
// any moment.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace wynd::release_channel {
class Channels;
}
namespace wynd::shell {
class AppHandle;
}

namespace wynd::marlo_simulate {

inline constexpr std::string_view FEATURE = "marloSimulate";
inline constexpr std::string_view CHOICE_FILE = "marlo-stub";
inline constexpr std::string_view STATE_FILE = "marlo-stub-state";
inline constexpr std::string_view NORMAL = "normal";

struct SimulatedState {
    std::string_view key;
    std::string_view label;
};
// The six states with check items, in menu order.
inline constexpr std::array<SimulatedState, 6> STATES = {{
    {"credits-before-turn", "Out of MARLO credits"},
    {"credits-mid-turn", "Out of MARLO credits mid-turn"},
    {"member-limit", "Member usage limit reached"},
    {"credential-expired", "MARLO sign-in expired"},
    {"credential-revoked", "MARLO device revoked"},
    {"storage-upload-refused", "Storage upload refused"},
}};

// Whether the simulation exists for the running channel: the feature
// switch, asked afresh (of the built-in registry, or of `channels`).
bool feature_on();
bool feature_on(const release_channel::Channels& channels);

// The application data folder joined with the file's name; none when the
// shell cannot name the folder.
std::optional<std::filesystem::path> choice_file(const shell::AppHandle& app);
std::optional<std::filesystem::path> state_file(const shell::AppHandle& app);

// Whether the stub is chosen: the choice file's text trimmed of white space
// is "on"; without a readable choice file, the desktop's environment
// variable WYND_MARLO_STUB is exactly "1".
bool stub_on(const shell::AppHandle& app);

// Stores `key` in the state file (folder made first, 0777 before the mask;
// the file 0666 before the mask). A failure is printed: "Wynd could not save
// the simulated MARLO state: {error}".
void write(const shell::AppHandle& app, std::string_view key);

// Replaces the file at `path` with `contents` atomically, its folder made
// first; the file gets 0666 less the process's file-creation mask.
Status save(const std::filesystem::path& path, std::string_view contents);

}  // namespace wynd::marlo_simulate
