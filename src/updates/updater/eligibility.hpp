#pragma once
// The account's Nightly grant as the update-channel choice receives it.
namespace wynd::shell {
class AppHandle;
}

namespace wynd::updater {

enum class NightlyEligibility { not_granted, granted, undecided };

// Applies the account's Nightly grant to the update-channel choice. Without
// the grant a Nightly selection moves to Beta (a failure is logged as "could
// not save Beta enrollment: {error}"); while the grant is not known the
// Nightly offer is withdrawn. Every call in a build with updates then tells
// the pages `wynd://update-channel` with null, changed or not. Called while
// the release-grants state lock is held: it must not read the grants.
void nightly_eligibility(const shell::AppHandle& app, NightlyEligibility eligibility);

}  // namespace wynd::updater
