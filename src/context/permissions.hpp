#pragma once
// The application's four command permissions: which page commands each one
// allows. Together they name every command the dispatcher serves.

#include <span>
#include <string_view>

namespace wynd::context {

struct AppPermission {
    std::string_view identifier;                // "allow-shell-bridges"
    std::span<const std::string_view> allow;    // command names
};

// The application's own pages in `main`, `main-*`, `overlay`, `overlay-*`, `window`.
extern const AppPermission ALLOW_SHELL_BRIDGES;
// Remote pages in `main`.
extern const AppPermission ALLOW_EXPERIMENTAL_BRIDGES;
// The recovery window's own page.
extern const AppPermission ALLOW_UPDATE_RECOVERY;
// The remote interface's own hosts in `main`.
extern const AppPermission ALLOW_ALPHA_MARLO_PANE;

// The four, in the order above.
std::span<const AppPermission* const> app_permissions();

}  // namespace wynd::context
