#include "interface/skin/release_grant.hpp"

#include "base/log.hpp"
#include "interface/skin/switcher.hpp"
#include "shell/app.hpp"
#include "updates/release_grants/current.hpp"

namespace wynd::skin {

void apply_release_grant(const shell::AppHandle& app) {
    auto* experimental = app.try_state<Experimental>();
    if (experimental == nullptr) return;
    std::optional<context::Url> pending;
    if (auto slot = experimental->pending_launch.lock()) pending = std::exchange(**slot, std::nullopt);
    const bool granted = release_grants::current(app).alpha_ui;
    auto snapshot = read(app);
    const bool on_lantern = !snapshot || snapshot->selected == Skin::lantern;
    auto report = [](const Result<Snapshot>& outcome) {
        if (!outcome) base::write_stderr("Wynd could not apply the Zoded UD preference: " + outcome.error() + "\n");
    };
    if (pending) {
        if (granted) activate(app, pending->href(), report);
        else report(restore(app));
        return;
    }
    if (granted || on_lantern) return;
    report(restore(app));
}

}  // namespace wynd::skin
