#include "updates/release_grants/current.hpp"

#include "shell/app.hpp"
#include "updates/release_grants/state.hpp"

namespace wynd::release_grants {

nlohmann::ordered_json to_page_json(const Grants& grants) {
    nlohmann::ordered_json out;
    out["nightly"] = grants.nightly;
    out["developerMenu"] = grants.developer_menu;
    out["alphaUi"] = grants.alpha_ui;
    return out;
}

Grants current(const shell::AppHandle& app) {
    auto* held = app.try_state<ReleaseGrants>();
    if (!held) return {};
    auto state = held->state.lock();
    if (!state) return {};
    return (*state)->observation.grants_in_force();
}

bool uncertain(const shell::AppHandle& app) {
    auto* held = app.try_state<ReleaseGrants>();
    if (!held) return true;
    auto state = held->state.lock();
    if (!state) return true;
    return (*state)->observation.kind == Observation::Kind::uncertain;
}

Grants confirm(const shell::AppHandle& app, const RefreshResult& result) {
    auto* held = app.try_state<ReleaseGrants>();
    if (!held) return {};
    auto state = held->state.lock();
    if (!state || (*state)->generation != result.generation) return {};
    return result.grants;
}

}  // namespace wynd::release_grants
