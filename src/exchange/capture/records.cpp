// The capture commands' records and Wynd's identity.

#include <wynd/build_settings.hpp>
#include <wynd/commit.hpp>

#include "context/context.hpp"
#include "context/release_channel/registry.hpp"
#include "exchange/capture/capture.hpp"
#include "shell/app.hpp"

namespace wynd::capture {

Json Listed::to_json() const {
    Json out = Json::object();
    out["app"] = app;
    out["title"] = title;
    out["bounds"] = app_windows::to_json(bounds);
    out["front"] = front;
    out["id"] = id;
    return out;
}

Json WindowInfo::to_json() const {
    Json out = Json::object();
    out["app"] = app;
    out["title"] = title;
    out["bounds"] = app_windows::to_json(bounds);
    out["front"] = front;
    return out;
}

Json AppInfo::to_json() const {
    Json out = Json::object();
    out["version"] = version;
    out["releaseChannel"] = release_channel;
    out["commit"] = commit;
    return out;
}

std::string_view release_channel_of(const nlohmann::ordered_json& registry) {
    const auto channels = registry.find("channels");
    if (channels != registry.end() && channels->is_object() && channels->contains("stable")) return "stable";
    return "dev";
}

AppInfo app_read(const shell::AppHandle& app) {
    AppInfo info;
    const auto* identity = app.try_state<context::Identity>();
    info.version = identity != nullptr && !identity->version.empty() ? identity->version : std::string(WYND_VERSION);
    info.release_channel = release_channel_of(release_channel::registry());
    info.commit = WYND_BUILD_COMMIT;
    return info;
}

}  // namespace wynd::capture
