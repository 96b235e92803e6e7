#include "updates/release_grants/state.hpp"

#include <cstdio>
#include <cstdlib>

namespace wynd::release_grants {

namespace {

// A writer cannot go on with a state that a failure left half-changed.
[[noreturn]] void stop_process() {
    std::fputs("release grants\n", stderr);
    std::abort();
}

base::Guarded<State>::Guard lock_or_stop(base::Guarded<State>& state) {
    auto guard = state.lock();
    if (!guard) stop_process();
    return std::move(*guard);
}

}  // namespace

std::uint64_t ReleaseGrants::generation() { return lock_or_stop(state)->generation; }

Settled ReleaseGrants::settle(std::uint64_t seen, Observation next, const shell::AppHandle& app) {
    auto held = lock_or_stop(state);
    if (held->generation != seen) return {held->generation, held->observation.grants_in_force(), false};
    const bool changed = held->observation.changed_by(next);
    held->observation = std::move(next);
    const auto& now = held->observation;
    using updater::NightlyEligibility;
    if (changed) {
        switch (now.kind) {
            case Observation::Kind::confirmed:
                tell_updater(app, now.grants.nightly ? NightlyEligibility::granted : NightlyEligibility::not_granted);
                break;
            case Observation::Kind::signed_out: tell_updater(app, NightlyEligibility::not_granted); break;
            case Observation::Kind::uncertain: tell_updater(app, NightlyEligibility::undecided); break;
        }
    } else if (!(now.kind == Observation::Kind::confirmed && now.grants.nightly)) {
        tell_updater(app, NightlyEligibility::not_granted);
    }
    return {held->generation, now.grants_in_force(), changed};
}

bool ReleaseGrants::account_changed(std::optional<std::string> account, const shell::AppHandle& app) {
    auto held = lock_or_stop(state);
    if (account && (!held->account || *held->account == *account)) {
        // The first report after start or sign-out, or the same account again.
        held->account = std::move(account);
        if (held->observation.kind == Observation::Kind::signed_out) held->observation = Observation::uncertain();
        return false;
    }
    ++held->generation;
    if (account) {
        held->observation = Observation::uncertain();
        held->account = std::move(account);
        tell_updater(app, updater::NightlyEligibility::undecided);
    } else {
        held->observation = Observation::signed_out();
        held->account.reset();
        tell_updater(app, updater::NightlyEligibility::not_granted);
    }
    return true;
}

}  // namespace wynd::release_grants
