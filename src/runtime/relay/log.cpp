#include "runtime/relay/log.hpp"

namespace wynd::relay::log {

Json action_json(const Action& action) {
    Json out = Json::object();
    out["type"] = action.type;
    out["payload"] = action.payload;
    if (action.origin) out["origin"] = *action.origin;
    return out;
}

Json ordered_action_json(const OrderedAction& action) {
    Json out = action_json(action.action);
    out["seq"] = action.seq;
    return out;
}

Json snapshot_json(const Snapshot& snapshot) {
    Json out = Json::object();
    Json checkpoint = Json::object();
    checkpoint["state"] = snapshot.checkpoint.state;
    checkpoint["seq"] = snapshot.checkpoint.seq;
    out["checkpoint"] = std::move(checkpoint);
    Json actions = Json::array();
    for (const auto& action : snapshot.actions) actions.push_back(ordered_action_json(action));
    out["actions"] = std::move(actions);
    return out;
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Status check_size(const Json& value, std::size_t limit) {
    if (compact(value).size() > limit) return base::fail(std::string(TOO_LARGE));
    return base::ok();
}

Result<Snapshot> Log::read(const Json& initial) {
    if (!state_) {
        if (auto size = check_size(initial, STATE_LIMIT); !size) return std::unexpected(size.error());
        state_ = initial;
        checkpoint_seq_ = 0;
    }
    return Snapshot{Checkpoint{*state_, checkpoint_seq_}, actions_};
}

Result<OrderedAction> Log::append(Action action) {
    if (!state_) return base::fail(std::string(NOT_INITIALIZED));
    if (auto size = check_size(action_json(action), ACTION_LIMIT); !size) return std::unexpected(size.error());
    if (actions_.size() >= MAX_HELD) return base::fail(std::string(FULL));
    if (head_ >= MAX_SEQ) return base::fail(std::string(EXHAUSTED));
    ++head_;
    actions_.push_back(OrderedAction{std::move(action), head_});
    return actions_.back();
}

Status Log::checkpoint(const Checkpoint& checkpoint) {
    if (!state_) return base::fail(std::string(NOT_INITIALIZED));
    if (checkpoint.seq > head_) return base::fail(std::string(AHEAD));
    if (checkpoint.seq <= checkpoint_seq_) return base::ok();
    if (auto size = check_size(checkpoint.state, STATE_LIMIT); !size) return size;
    while (!actions_.empty() && actions_.front().seq <= checkpoint.seq) actions_.pop_front();
    state_ = checkpoint.state;
    checkpoint_seq_ = checkpoint.seq;
    return base::ok();
}

}  // namespace wynd::relay::log
