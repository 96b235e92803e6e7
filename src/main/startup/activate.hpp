#pragma once
// Bringing the application forward: the one operation that does it, whoever
// asks (reopen, boot completion, links, notifications, menus). Any thread.

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

void activate_app(const shell::AppHandle& app);

}  // namespace wynd
