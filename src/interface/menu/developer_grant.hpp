#pragma once
// The Developer menu follows the account's grant.
namespace wynd::shell {
class AppHandle;
}

namespace wynd::menu {

// Main thread. Adds the Developer submenu before Help when developers are
// granted and it is missing, removes it when they are not, then syncs the
// interface items.
void sync_developer_grant(const shell::AppHandle& app);

}  // namespace wynd::menu
