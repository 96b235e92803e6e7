#include "desktop_capabilities/router.hpp"

#include "main/runtime/desktop.hpp"
#include "update_enforcement/enforcement.hpp"

namespace wynd::desktop_capabilities {

void from_runtime(const shell::AppHandle& app, std::string id, Operation operation) {
    if (update_enforcement::is_blocked(app)) return;
    // The operations' modules are not built yet: answer each request once so
    // the runtime does not wait for it forever.
    (void)operation;
    native_reply(app, id, NativeResult::failure({{"message", "Wynd cannot do this yet."}}));
}

}  // namespace wynd::desktop_capabilities
