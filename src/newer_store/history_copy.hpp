#pragma once
// Opening the projects over a throw-away copy of the store's history.
#include <filesystem>

#include "base/error.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::newer_store {

// Copies `history` into this process's private copy folder and starts a
// runtime over it. The copy is built with the history-copy flow; until then
// it always fails, and the alert comes back.
Status open_history_copy(const shell::AppHandle& app, const std::filesystem::path& history);

}  // namespace wynd::newer_store
