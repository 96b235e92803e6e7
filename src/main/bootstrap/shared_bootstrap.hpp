#pragma once
// The shared part of every web view's initialization script: the start-up
// prefix, the command wrapper `window.__WYND_INVOKE__`, the runtime,
// permission, desktop, link, island, interface, feedback, appearance and
// network bridges, and the loopback fetch shim, in that fixed order.

#include <string>
#include <string_view>

namespace wynd::shell {
class AppHandle;
}

namespace wynd {

// What the script depends on besides its fixed pieces.
struct BootstrapInputs {
    std::string prefix;          // connection, start-up failure, or empty
    std::string desktop_script;  // the updater's page script
    bool native_glass = true;    // `window.__WYND_ISLANDS__.nativeGlass`
    bool alpha_ui = false;       // defines `window.__WYND_SKIN__`
    bool history_copy = false;   // marks the page and dispatches `wynd:history-copy`
};

// The script for these inputs.
std::string compose_bootstrap(const BootstrapInputs& inputs);

// The inputs as they are now: the installed version's updater script, the
// island glass setting, the `alphaUi` feature switch and whether a history
// copy is open.
BootstrapInputs bootstrap_inputs(std::string prefix);

// The script for `prefix` with the inputs as they are now.
std::string shared_bootstrap(const shell::AppHandle& app, std::string_view prefix);

}  // namespace wynd
