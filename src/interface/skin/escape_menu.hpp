#pragma once
// The status item's escape menu while Zoded UD is up: the remote host (a
// disabled label), "Open default UI" and "Quit Wynd", so the user can leave
// even a broken remote page.

#include <string>

#include "base/error.hpp"
#include "context/page_url.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::skin {

inline constexpr std::string_view TRAY_UNAVAILABLE = "Menu bar icon unavailable";

// Sets the escape menu for `address` on the status item and stops a left
// click from opening it.
Status show_escape_menu(const shell::AppHandle& app, const context::Url& address);
// An empty menu on the status item; a left click opens its menu again.
Status clear_escape_menu(const shell::AppHandle& app);
// The status item's id, or "Menu bar icon unavailable".
Result<std::string> tray_icon(const shell::AppHandle& app);
// Takes the escape menu's ids; true when it did.
bool on_tray(const shell::AppHandle& app, const std::string& id);

}  // namespace wynd::skin
