#include "interface/skin/from_runtime.hpp"

#include "interface/skin/commands.hpp"
#include "runtime/desktop.hpp"
#include "shell/app.hpp"

namespace wynd::skin {

void from_runtime(const shell::AppHandle& app, std::string id, std::optional<bool> enabled) {
    (void)app.run_on_main_thread([app, id = std::move(id), enabled] {
        host_command(app, enabled, [app, id](Result<nlohmann::ordered_json> answer) {
            if (answer) native_reply(app, id, NativeResult::success(std::move(*answer)));
            else native_reply(app, id, NativeResult::failure({{"message", answer.error()}}));
        });
    });
}

}  // namespace wynd::skin
