#pragma once
// The default interface's page scripts and the pushing of runtime state into
// its two web views, `overlay` and `window`.

#include <string>
#include <string_view>

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

// The shared bootstrap followed by the default interface's page bridges:
// window.__WYND_ANNOTATION__, __WYND_STORE__, __WYND_MENU__,
// __WYND_MENU_BAR__ and __WYND_WINDOW__, in this order.
std::string lantern_bootstrap(std::string_view shared_bootstrap);

// Evaluates `script` in `overlay`, then in `window`, each when it exists. A
// script that carries the runtime's connection is only evaluated in pages
// that may receive it. Failures print "Wynd could not update {label} with
// runtime state: {error}".
void push_to_lantern_views(const shell::AppHandle& app, const std::string& script, bool carries_connection);

}  // namespace wynd
