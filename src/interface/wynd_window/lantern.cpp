#include "interface/wynd_window/lantern.hpp"

#include "base/log.hpp"
#include "context/bootstrap/pieces.hpp"
#include "interface/skin/startup_prefix.hpp"
#include "shell/app.hpp"

namespace wynd {

std::string lantern_bootstrap(std::string_view shared_bootstrap) {
    std::string script(shared_bootstrap);
    for (const char* bridge : {"lantern_annotation", "lantern_store", "lantern_menu", "lantern_menu_bar", "lantern_window"})
        script += bootstrap::piece(bridge);
    return script;
}

void push_to_lantern_views(const shell::AppHandle& app, const std::string& script, bool carries_connection) {
    for (const char* label : {"overlay", "window"}) {
        auto webview = app.get_webview_window(label);
        if (!webview) continue;
        Status done = carries_connection ? evaluate_with_connection(app, *webview, script) : webview->eval(script);
        if (!done) base::log_failure(std::string("Wynd could not update ") + label + " with runtime state: " + done.error());
    }
}

}  // namespace wynd
