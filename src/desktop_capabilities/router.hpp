#pragma once
// The capability router: answers the runtime's native requests.
#include <string>

#include "desktop_capabilities/operation.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::desktop_capabilities {

// Runs on the runtime's reader thread and returns promptly. While an update
// is required the request is dropped without a reply; otherwise it is
// answered later with exactly one `native_reply`.
void from_runtime(const shell::AppHandle& app, std::string id, Operation operation);

}  // namespace wynd::desktop_capabilities
