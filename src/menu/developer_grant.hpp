#pragma once
// The Developer menu follows the account's grant.
namespace wynd::shell {
class AppHandle;
}

namespace wynd::menu {

// Main thread. Adds or removes the Developer submenu after the grant, then
// syncs the interface items. The Developer submenu is built with the main
// window subsystem; until then only the interface items are synced.
void sync_developer_grant(const shell::AppHandle& app);

}  // namespace wynd::menu
