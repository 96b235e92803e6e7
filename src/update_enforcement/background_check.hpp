#pragma once
// One background update check: the signed policy check, then the feed check
// and download.
#include <functional>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::update_enforcement {

// What started a background check: the check thread or a wake, a change of
// the account's release grants, or a channel the user selected.
enum class Trigger { scheduled, account_changed, requested };

// Waits on the calling thread (blocking pool). The policy and feed checks are
// built with update enforcement; until then only the feed check's first step
// runs: the release grants are refreshed and confirmed.
void background_check(const shell::AppHandle& app, Trigger trigger);

// Makes `background_check` call `check` instead (none: the real work). For
// tests that watch which checks start.
void set_background_check_for_testing(std::function<void(Trigger)> check);

}  // namespace wynd::update_enforcement
