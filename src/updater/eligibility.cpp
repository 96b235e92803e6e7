#include "updater/eligibility.hpp"

namespace wynd::updater {

void nightly_eligibility(const shell::AppHandle&, NightlyEligibility) {}

}  // namespace wynd::updater
