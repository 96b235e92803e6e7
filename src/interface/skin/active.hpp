#pragma once
// The remote interface's state as the page checks read it: whether the saved
// preference says it is active (interface/skin/preference.cpp), and the origin it runs
// on (interface/skin/address.cpp).
#include <optional>
#include <string>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::skin {

// Whether the saved interface state says the remote interface is active;
// false when the state is not managed or its lock is unusable.
bool is_active(const shell::AppHandle& app);

// A copy of the active remote interface's origin; nothing when none is kept
// or its lock is unusable.
std::optional<std::string> origin();

}  // namespace wynd::skin
