#include "skin/from_runtime.hpp"

#include "main/runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd::skin {

void from_runtime(const shell::AppHandle& app, std::string id, std::optional<bool> enabled) {
    (void)enabled;
    (void)app.run_on_main_thread([app, id = std::move(id)] {
        native_reply(app, id, NativeResult::failure({{"message", UNAVAILABLE_IN_CHANNEL}}));
    });
}

}  // namespace wynd::skin
