#include "updates/updater/eligibility.hpp"

#include <string>

#include "base/error.hpp"
#include "shell/app.hpp"
#include "updates/update_enforcement/services.hpp"
#include "updates/update_enforcement/snapshot.hpp"
#include "updates/updater/channel_choice.hpp"
#include "updates/updater/channels.hpp"
#include "updates/updater/updates.hpp"

namespace wynd::updater {

namespace {

void withdraw_offer(const shell::AppHandle& app, const Updates& updates, UpdateState& state) {
    updates.retire_offer(state);
    update_enforcement::change(app, [](update_enforcement::Snapshot& s) { update_enforcement::offer_withdrawn(s, "idle"); });
}

// Moves a Nightly selection to Beta, the account having lost Nightly.
Status enroll_in_beta(const shell::AppHandle& app, const Updates& updates) {
    auto path = updates.environment().preference_path;
    if (path.empty()) {
        auto resolved = preference_path(app);
        if (!resolved) return base::fail(resolved.error());
        path = std::move(*resolved);
    }
    if (updates_of(*updates.environment().registry, "beta") == nullptr)
        return base::fail("This release channel is unavailable.");
    auto state = updates.state().lock();
    if (!state) return base::fail("Cannot read update state.");
    auto& held = **state;
    if (held.installing) return base::fail("Wait for the current update installation to finish.");
    if (held.preference.selected == "beta" && held.preference.explicit_choice) return base::ok();
    Preference beta{"beta", false, true};
    if (auto saved = save_state(path, preference_json(beta)); !saved) return saved;
    const bool moved = held.preference.selected != "beta";
    held.preference = std::move(beta);
    if (moved) withdraw_offer(app, updates, held);
    return base::ok();
}

}  // namespace

void nightly_eligibility(const shell::AppHandle& app, NightlyEligibility eligibility) {
    const auto* updates = app.try_state<Updates>();
    const auto environment = updates ? updates->environment() : Environment::built_in();
    if (!enabled(environment)) return;
    bool nightly = false;
    if (updates) {
        if (auto state = updates->state().lock()) nightly = (*state)->preference.selected == "nightly";
    }
    if (nightly) {
        if (eligibility == NightlyEligibility::not_granted) {
            if (auto enrolled = enroll_in_beta(app, *updates); !enrolled)
                update_enforcement::log(app, "could not save Beta enrollment: " + enrolled.error());
        } else if (eligibility == NightlyEligibility::undecided) {
            if (auto state = updates->state().lock()) {
                if ((*state)->preference.selected == "nightly" && !(*state)->installing)
                    withdraw_offer(app, *updates, **state);
            }
        }
    }
    app.emit(UPDATE_CHANNEL_EVENT, nullptr);
}

}  // namespace wynd::updater
