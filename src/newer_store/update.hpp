#pragma once
// The ways out of the newer-store alert that reach outside this process: the
// update task, another installed copy and the relaunch into it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "newer_store/refusal.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::newer_store {

// Starts the update task towards a version of at least `needed` (major,
// minor) and returns at once. The feed checks are built with the update task;
// until then it quits in order.
void start_update(const shell::AppHandle& app, std::optional<std::pair<std::uint64_t, std::uint64_t>> needed);

// Another installed copy that can open the projects. The search through the
// installed applications is built with the platform's application list; until
// then there is none.
std::optional<std::filesystem::path> other_copy(const Refusal& refusal);

// Relaunches into `bundle`; false when that could not start (nothing is
// built for it yet, so always false).
bool relaunch_into(const shell::AppHandle& app, const std::filesystem::path& bundle);

}  // namespace wynd::newer_store
