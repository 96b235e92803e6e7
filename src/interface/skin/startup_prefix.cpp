#include "interface/skin/startup_prefix.hpp"

#include "context/dev_origin.hpp"
#include "context/own_origins.hpp"
#include "interface/skin/active.hpp"
#include "interface/skin/own_page.hpp"
#include "shell/app.hpp"
#include "shell/window.hpp"

namespace wynd {
namespace {

// Compact JSON that refuses text that is not UTF-8 (instead of throwing).
Result<std::string> compact(const nlohmann::ordered_json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::ordered_json::exception& error) {
        return base::fail(error.what());
    }
}

}  // namespace

ConnectionAudience connection_audience(const shell::AppHandle& app) {
    ConnectionAudience audience{page_scheme_of(app), dev_origin(), std::nullopt};
    if (skin::is_active(app)) audience.remote_origin = skin::origin();
    return audience;
}

bool connection_may_reach(const ConnectionAudience& audience, std::string_view url) {
    return navigable(url, audience.page_scheme, audience.dev_origin, audience.remote_origin);
}

std::string connection_guard(const ConnectionAudience& audience) {
    nlohmann::ordered_json origins = nlohmann::ordered_json::array();
    origins.push_back(audience.page_scheme + "://localhost");
    origins.push_back("http://" + audience.page_scheme + ".localhost");
    // An empty origin matches nothing.
    if (audience.dev_origin && !audience.dev_origin->empty()) origins.push_back(*audience.dev_origin);
    if (audience.remote_origin && !audience.remote_origin->empty()) origins.push_back(*audience.remote_origin);
    nlohmann::ordered_json protocol = audience.page_scheme + ":";
    // The scheme is a URL scheme and the origins are serialised origins, so
    // the texts are ASCII and dump() cannot fail.
    return "(function(){try{return window.top===window&&((location.protocol===" + protocol.dump() +
           "&&location.hostname==='localhost')||" + origins.dump() +
           ".indexOf(location.origin)>=0);}catch(e){return false;}})()";
}

Result<std::string> connection_prefix(const RuntimeConnection& connection, const nlohmann::ordered_json& migration,
                                      const ConnectionAudience& audience) {
    auto moved = compact(migration);
    if (!moved) return moved;
    nlohmann::ordered_json record;
    record["url"] = connection.url;
    record["token"] = connection.token;
    std::string text;
    try {
        text = record.dump();
    } catch (const nlohmann::ordered_json::exception& error) {
        return base::fail(error.what());
    }
    return "if(" + connection_guard(audience) + "){window.__WYND_CONNECTION__=" + text +
           ";window.__WYND_IDENTITY_MIGRATION__=" + *moved + ";}";
}

Result<std::string> connection_prefix(const shell::AppHandle& app, const RuntimeConnection& connection,
                                      const nlohmann::ordered_json& migration) {
    return connection_prefix(connection, migration, connection_audience(app));
}

Result<std::string> startup_error_prefix(std::string_view message) {
    auto text = compact(nlohmann::ordered_json(std::string(message)));
    if (!text) return text;
    return "window.__WYND_STARTUP_ERROR__=" + *text + ";";
}

Result<std::string> startup_error_eval(std::string_view message) {
    auto prefix = startup_error_prefix(message);
    if (!prefix) return prefix;
    return *prefix +
           "window.dispatchEvent(new CustomEvent('wynd:startup-error',{detail:window.__WYND_STARTUP_ERROR__}));";
}

Status evaluate_with_connection(const shell::AppHandle& app, const shell::WebviewWindow& webview,
                                std::string script) {
    auto url = webview.url();
    if (!url) return base::fail(url.error());
    if (!connection_may_reach(connection_audience(app), *url))
        return base::fail("The page at " + serialize_origin(*url) + " may not receive the runtime connection.");
    return webview.eval(std::move(script));
}

}  // namespace wynd
