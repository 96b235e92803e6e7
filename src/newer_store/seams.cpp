// The newer-store steps whose subsystems are not built yet (see the headers).
#include "main/startup/quit_restart.hpp"
#include "newer_store/history_copy.hpp"
#include "newer_store/update.hpp"

namespace wynd::newer_store {

Status open_history_copy(const shell::AppHandle&, const std::filesystem::path&) {
    return base::fail("Wynd cannot open a copy of its history yet.");
}

void start_update(const shell::AppHandle& app, std::optional<std::pair<std::uint64_t, std::uint64_t>>) {
    request_quit(app);
}

std::optional<std::filesystem::path> other_copy(const Refusal&) { return std::nullopt; }

bool relaunch_into(const shell::AppHandle&, const std::filesystem::path&) { return false; }

}  // namespace wynd::newer_store
