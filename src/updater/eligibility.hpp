#pragma once
// The account's Nightly grant as the update-channel choice receives it.
namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

enum class NightlyEligibility { not_granted, granted, undecided };

// Applies the account's Nightly grant to the update-channel choice. Called
// while the release-grants state lock is held: it must not read the grants.
// The channel choice is built with the updater; until then this does nothing.
void nightly_eligibility(const shell::AppHandle& app, NightlyEligibility eligibility);

}  // namespace wynd::updater
