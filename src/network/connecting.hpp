#pragma once
// The runtime-network lock: the network state line last sent to a runtime,
// and the step that installs a new runtime link with that line queued first.
#include <functional>
#include <optional>
#include <string>

namespace wynd::network {

// Under the runtime-network lock: calls `step` with the last network line
// sent to a runtime (nothing when none was sent). The step queues that line on
// the new link first and then puts the link in place.
void connecting(const std::function<void(const std::optional<std::string>& last_line)>& step);

// Under the same lock: records `line` as the last network state sent and
// runs `send` to queue it, so a link change never slips between the two.
void send_state(std::string line, const std::function<void(const std::string& line)>& send);

}  // namespace wynd::network
