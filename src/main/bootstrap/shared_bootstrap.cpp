#include "main/bootstrap/shared_bootstrap.hpp"

#include <wynd/build_settings.hpp>

#include "context/bootstrap/pieces.hpp"
#include "context/release_channel/channels.hpp"
#include "overlay/islands/glass.hpp"
#include "updates/newer_store/copy.hpp"
#include "updates/updater/bootstrap.hpp"

namespace wynd {

std::string compose_bootstrap(const BootstrapInputs& inputs) {
    using bootstrap::piece;
    std::string script;
    script.reserve(inputs.prefix.size() + inputs.desktop_script.size() + 24 * 1024);
    script += inputs.prefix;
    script += piece("invoke");
    script += piece("runtime");
    script += inputs.desktop_script;
    script += piece("screen_recording");
    script += piece("permissions");
    script += piece("desktop");
    script += piece("links");
    script += piece("islands");
    script += inputs.native_glass ? "window.__WYND_ISLANDS__.nativeGlass=true;"
                                  : "window.__WYND_ISLANDS__.nativeGlass=false;";
    if (inputs.alpha_ui) script += piece("skin");
    script += piece("fetch_shim");
    script += piece("feedback");
    if (inputs.history_copy)
        script += "window.__WYND_HISTORY_COPY__=true;window.dispatchEvent(new Event('wynd:history-copy'));";
    script += piece("appearance");
    script += piece("network");
    return script;
}

BootstrapInputs bootstrap_inputs(std::string prefix) {
    BootstrapInputs inputs;
    inputs.prefix = std::move(prefix);
    inputs.desktop_script = updater::bootstrap(WYND_VERSION);
    inputs.native_glass = islands::glass::enabled();
    inputs.alpha_ui = release_channel::feature_enabled("alphaUi");
    inputs.history_copy = newer_store::COPY.load();
    return inputs;
}

std::string shared_bootstrap(const shell::AppHandle&, std::string_view prefix) {
    return compose_bootstrap(bootstrap_inputs(std::string(prefix)));
}

}  // namespace wynd
