#include "updates/updater/bootstrap.hpp"

#include <nlohmann/json.hpp>

#include "updates/updater/scripts.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {

namespace {

// `(script)(build, subscribe, updateMembers);` with `build` written by the
// JSON writer, so no text of the version reaches the script unquoted.
std::string invoked(std::string_view name, const nlohmann::ordered_json& build) {
    std::string text = "(";
    text += script(name);
    text += ")(";
    text += build.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    text += ",";
    text += script("subscribe");
    text += ",";
    text += script("update_members");
    text += ");";
    return text;
}

bool development_build(const Environment& environment) {
    const auto& registry = *environment.registry;
    const auto channels = registry.find("channels");
    return channels == registry.end() || !channels->is_object() || !channels->contains("stable");
}

}  // namespace

std::string bootstrap(std::string_view installed_version) {
    return bootstrap(installed_version, Environment::built_in());
}

std::string bootstrap(std::string_view installed_version, const Environment& environment) {
    nlohmann::ordered_json build{{"version", std::string(installed_version)}};
    if (development_build(environment)) build["versionLabel"] = "DEV";
    build["updates"] = enabled(environment);
    return invoked("desktop_bridge", build);
}

std::string experimental_bridge() { return experimental_bridge(Environment::built_in()); }

std::string experimental_bridge(const Environment& environment) {
    return invoked("experimental_bridge", nlohmann::ordered_json{{"updates", enabled(environment)}});
}

}  // namespace wynd::updater
