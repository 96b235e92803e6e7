#pragma once
// The account release grants state, registered by the setup step and living
// until exit. A generation counter, raised on every account change that
// counts, guards each answer: an answer asked for under one account is never
// applied after the account changed.
//
// Lock order: the refresh permit, then the state lock. The state lock is
// never held across a request to the runtime.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/guarded.hpp"
#include "updates/release_grants/observation.hpp"
#include "updates/updater/eligibility.hpp"

namespace wynd::release_grants {

struct State {
    std::uint64_t generation = 0;
    std::optional<std::string> account;  // as last reported by the runtime
    Observation observation;             // uncertain at start
};

// What settling an answer gives.
struct Settled {
    std::uint64_t generation = 0;
    Grants grants;
    bool changed = false;
};

class ReleaseGrants {
public:
    base::Guarded<State> state;
    std::mutex refresh;  // the single permit: one refresh at a time, request included

    // Where the Nightly eligibility goes (the updater's channel choice); it
    // runs under the state lock.
    std::function<void(const shell::AppHandle&, updater::NightlyEligibility)> tell_updater =
        updater::nightly_eligibility;

    // What follows a published change, on the main thread: the interface
    // switch applies the grant and the menus follow it. The windows sit
    // above the grants, so the set-up installs it; none, nothing follows.
    std::function<void(const shell::AppHandle&)> on_published;

    // The current generation. Stops the process on an unusable lock.
    std::uint64_t generation();

    // Stores `next` unless the generation moved on since `seen`, and tells the
    // updater. Stops the process on an unusable lock.
    Settled settle(std::uint64_t seen, Observation next, const shell::AppHandle& app);

    // The runtime reports the signed-in account (none: signed out). True when
    // the change counts and must be published. Stops the process on an
    // unusable lock.
    bool account_changed(std::optional<std::string> account, const shell::AppHandle& app);
};

}  // namespace wynd::release_grants
