#pragma once
// The network state last written to a runtime, and the step that installs a
// new runtime link with that state queued first.
#include <functional>
#include <optional>
#include <string>

#include "base/guarded.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::network {

enum class RuntimeNetwork { online, offline, no_internet };

// "online", "offline", "no_internet".
std::string_view name_of(RuntimeNetwork state);

// The runtime line: {"state":"<name>","type":"network"}.
std::string line(RuntimeNetwork state);

// The state last written to the runtime; lives outside any runtime host.
base::Guarded<std::optional<RuntimeNetwork>>& RUNTIME_NETWORK();

// Under the runtime-network lock: calls `step` with the line of the state
// last written (nothing when none was). The step queues that line on the
// new link first and then puts the link in place, so no state change falls
// between the two links.
void connecting(const std::function<void(const std::optional<std::string>& last_line)>& step);

// Writes the runtime line when `state` differs from the one last written;
// the state is kept even without a runtime link, for `connecting`.
void tell_runtime(const shell::AppHandle& app, RuntimeNetwork state);

}  // namespace wynd::network
