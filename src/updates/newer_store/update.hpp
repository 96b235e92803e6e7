#pragma once
// The update task, the newer-store alert's way out through a newer version.
// (Another installed copy: other_copy.hpp; the relaunch into it: relaunch::switch_to.)
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/clock.hpp"
#include "runtime/refusal.hpp"
#include "updates/newer_store/texts.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::newer_store {

using Needed = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// Starts the update task towards a version of at least `needed` (major,
// minor) on the blocking pool and returns at once.
void start_update(const shell::AppHandle& app, Needed needed);

namespace macos {

// The update task. With a needed version it looks for the channel that
// reaches it: the selected one updates in place, another one is offered as
// a switch first. It ends in one of three ways: an installed update, the
// newer-store alert again (the switch declined), or the download page
// opened and the orderly quit. Blocks its thread; the pauses between update
// checks run on `clock`.
void update(const shell::AppHandle& app, Needed needed, base::Clock& clock = base::default_clock());

// Asks on the main thread whether to switch to the channel of `prompt`;
// false when declined or when no answer comes.
bool confirm_switch(const shell::AppHandle& app, const Prompt& prompt);

// Checks the selected channel's feed (three tries, 1 s apart, while the
// check fails) and installs what it offers; true when an update was
// installed.
bool update_in_place(const shell::AppHandle& app, base::Clock& clock = base::default_clock());

}  // namespace macos

}  // namespace wynd::newer_store
