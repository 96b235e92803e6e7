#pragma once
// One background update check: the signed policy check, then the feed check
// and download.
namespace wynd::shell {
class AppHandle;
}

namespace wynd::update_enforcement {

// Waits on the calling thread (blocking pool). The policy and feed checks are
// built with update enforcement; until then only the feed check's first step
// runs: the release grants are refreshed and confirmed.
void background_check(const shell::AppHandle& app);

}  // namespace wynd::update_enforcement
