#include "main/dispatch/update_commands.hpp"

#include "main/dispatch/command_table.hpp"
#include "update_enforcement/snapshot.hpp"
#include "updater/channel_choice.hpp"

namespace wynd::dispatch {
namespace {

void read_update_state(Call& call) { call.ok(update_enforcement::snapshot(call.app()).to_json()); }

Result<nlohmann::ordered_json> channel_reply(Result<updater::ChannelState> state) {
    if (!state) return std::unexpected(state.error());
    return state->to_json();
}

void read_update_channel(Call& call) { call.answer(channel_reply(updater::read_channel(call.app()))); }

void select_update_channel(Call& call) {
    auto channel = call.arg<std::string>("channel");
    if (!channel) return call.fail(channel.error());
    call.answer(channel_reply(updater::select_channel(call.app(), *channel)));
}

}  // namespace

Status register_update_commands() {
    for (auto [name, handler] : {std::pair<std::string_view, Handler>{"read_update_state", read_update_state},
                                 {"read_update_channel", read_update_channel},
                                 {"select_update_channel", select_update_channel}}) {
        if (auto wired = register_body(name, std::move(handler)); !wired) return wired;
    }
    return base::ok();
}

}  // namespace wynd::dispatch
