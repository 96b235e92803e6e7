#include "runtime/runtime_connection_command.hpp"

#include "runtime/desktop.hpp"
#include "runtime/interface_switch.hpp"
#include "shell/app.hpp"

namespace wynd {

Result<nlohmann::ordered_json> runtime_connection_command(const shell::AppHandle& app, const shell::InvokeRequest& request) {
    // The caller's URL is read afresh from its web view when it still
    // exists, so a page that navigated away since the call was made is
    // judged by where it is now.
    Result<std::string> caller = base::fail("Runtime unavailable");
    if (auto webview = app.get_webview_window(request.webview_label))
        caller = interface_switch().shell_or_page_url_of(app, *webview);
    else
        caller = interface_switch().shell_or_page_url(app, request.window_label, request.url);
    if (!caller) return base::fail(caller.error());
    Desktop* desktop = desktop_of(app);
    if (!desktop) return base::fail("Runtime unavailable");
    auto connection = desktop->runtime_connection();
    if (!connection) return base::fail(connection.error());
    return nlohmann::ordered_json{{"url", connection->url}, {"token", connection->token}};
}

}  // namespace wynd
