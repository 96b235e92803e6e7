#pragma once
// The account's Zoded UD grant applied to the interface choice.
namespace wynd::shell {
class AppHandle;
}

namespace wynd::skin {

// Main thread, each time the account's grants are published: the remote
// interface found selected at start-up is activated when the account has
// the grant and Lantern restored when not; without one, a remote interface
// in use is left when the grant went away. Errors are one line on standard
// error.
void apply_release_grant(const shell::AppHandle& app);

}  // namespace wynd::skin
