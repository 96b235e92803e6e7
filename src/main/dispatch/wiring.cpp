#include "main/dispatch/wiring.hpp"

#include <mutex>

#include "canvas/marlo_pane/commands.hpp"
#include "exchange/annotation/annotation.hpp"
#include "exchange/attachments/pickers.hpp"
#include "exchange/capture/capture.hpp"
#include "exchange/export_log/export_log.hpp"
#include "exchange/files/commands.hpp"
#include "exchange/native_attachments/commands.hpp"
#include "exchange/transfer/transfer.hpp"
#include "interface/connections/links.hpp"
#include "interface/dock/dock.hpp"
#include "interface/skin/commands.hpp"
#include "main/dispatch/core_commands.hpp"
#include "main/dispatch/display_commands.hpp"
#include "main/dispatch/menu_commands.hpp"
#include "main/dispatch/notification_commands.hpp"
#include "main/dispatch/permission_commands.hpp"
#include "main/dispatch/runtime_commands.hpp"
#include "main/dispatch/update_commands.hpp"
#include "main/startup/commands.hpp"
#include "observation/network/online.hpp"
#include "permissions/dictation/dictation.hpp"

namespace wynd::dispatch {

std::vector<Command> all_commands() {
    std::vector<Command> joined;
    for (auto list : {core_commands, menu_commands, runtime_commands, startup_commands, update_commands,
                      permission_commands, notification_commands, display_commands, native_attachments::commands,
                      attachments::commands, export_log::commands, dictation::commands, marlo_pane::commands,
                      files::commands, annotation::commands, network::commands, connections::commands,
                      transfer::commands, skin::commands, dock::commands, capture::commands}) {
        for (auto& command : list()) joined.push_back(std::move(command));
    }
    return joined;
}

Status register_all_commands() {
    static std::once_flag once;
    static Status outcome = base::ok();
    std::call_once(once, [] { outcome = install_commands(all_commands()); });
    return outcome;
}

}  // namespace wynd::dispatch
