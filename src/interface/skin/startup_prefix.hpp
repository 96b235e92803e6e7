#pragma once
// The start-up prefix of every page's initialization script: the runtime's
// connection (with the identity-migration value) or the start-up failure.
//
// The connection is the bearer token of the runtime's loopback endpoint, so
// it only reaches the application's own pages and the active remote
// interface: the prefix assigns it only in the top frame of a page whose
// origin is one of those (a `location.origin` guard that runs at document
// start), and a script that carries it is evaluated in a web view only after
// the web view's current URL passed the same rule (`evaluate_with_connection`).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "runtime/connection.hpp"

namespace wynd::shell {
class AppHandle;
class WebviewWindow;
}  // namespace wynd::shell

namespace wynd {

// Who may receive the connection: pages of the page scheme on `localhost`
// (and their `http://<scheme>.localhost` alias), the development origin, and
// the active remote interface's origin.
struct ConnectionAudience {
    std::string page_scheme;
    std::optional<std::string> dev_origin;
    std::optional<std::string> remote_origin;
};

// The audience right now: the application's page scheme, the development
// origin, and the remote interface's origin while that interface is active.
ConnectionAudience connection_audience(const shell::AppHandle& app);

// Whether a page at `url` may receive the connection.
bool connection_may_reach(const ConnectionAudience& audience, std::string_view url);

// The script expression (in parentheses) that is true in the top frame of a
// page of the audience. Built from the same rule as `connection_may_reach`.
std::string connection_guard(const ConnectionAudience& audience);

// "window.__WYND_CONNECTION__={connection};window.__WYND_IDENTITY_MIGRATION__={migration};"
// inside `if(<guard>){...}`; the connection and migration as compact JSON.
// Fails with the serialiser's error (for example text that is not UTF-8).
Result<std::string> connection_prefix(const RuntimeConnection& connection, const nlohmann::ordered_json& migration,
                                      const ConnectionAudience& audience);
Result<std::string> connection_prefix(const shell::AppHandle& app, const RuntimeConnection& connection,
                                      const nlohmann::ordered_json& migration);

// "window.__WYND_STARTUP_ERROR__={message};" with the text as a JSON string.
Result<std::string> startup_error_prefix(std::string_view message);

// The startup-error prefix followed by the `wynd:startup-error` event.
Result<std::string> startup_error_eval(std::string_view message);

// Evaluates a script that carries the connection in `webview`, only when the
// web view's current URL is in the audience; otherwise nothing is evaluated
// and the refusal names the page's origin.
Status evaluate_with_connection(const shell::AppHandle& app, const shell::WebviewWindow& webview,
                                std::string script);

}  // namespace wynd
