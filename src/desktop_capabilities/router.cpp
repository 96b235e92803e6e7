#include "desktop_capabilities/router.hpp"

#include "main/runtime/desktop.hpp"
#include "release_grants/refresh.hpp"
#include "update_enforcement/enforcement.hpp"
#include "updater/channel_choice.hpp"

namespace wynd::desktop_capabilities {

void from_runtime(const shell::AppHandle& app, std::string id, Operation operation) {
    if (update_enforcement::is_blocked(app)) return;
    if (operation.name == "releaseGrants.accountChanged") {
        // `account` is a text, or null or absent when signed out.
        auto account = operation.members.find("account");
        if (account == operation.members.end() || account->is_null()) {
            release_grants::account_changed_from_runtime(app, std::move(id), std::nullopt);
        } else if (account->is_string()) {
            release_grants::account_changed_from_runtime(app, std::move(id), account->get<std::string>());
        } else {
            native_reply(app, id, NativeResult::failure({{"message", "The member \"account\" must be a text."}}));
        }
        return;
    }
    if (operation.name == "updateChannel.read" || operation.name == "updateChannel.select") {
        Result<updater::ChannelState> state = base::fail("");
        if (operation.name == "updateChannel.read") {
            state = updater::read_channel(app);
        } else {
            const auto channel = operation.members.find("channel");
            if (channel == operation.members.end() || !channel->is_string()) {
                native_reply(app, id, NativeResult::failure({{"message", "The member \"channel\" must be a text."}}));
                return;
            }
            state = updater::select_channel(app, channel->get<std::string>());
        }
        native_reply(app, id, state ? NativeResult::success(state->to_json()) : NativeResult::failure(state.error()));
        return;
    }
    // The operations' modules are not built yet: answer each request once so
    // the runtime does not wait for it forever.
    (void)operation;
    native_reply(app, id, NativeResult::failure({{"message", "Wynd cannot do this yet."}}));
}

}  // namespace wynd::desktop_capabilities
