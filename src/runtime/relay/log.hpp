// The presentation relay's ordered log: actions appended by pages, numbered
// in order, kept until a page-made checkpoint covers them. The relay never
// looks inside actions or states; both are JSON values chosen by the pages.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace wynd::relay::log {

using Json = nlohmann::ordered_json;

// Limits, measured on the compact JSON text the relay writes for a value.
inline constexpr std::size_t ACTION_LIMIT = 65536;
inline constexpr std::size_t MAX_HELD = 256;
inline constexpr std::uint64_t MAX_SEQ = 9007199254740991ull;  // 2^53 - 1
inline constexpr std::size_t STATE_LIMIT = 16 * 1024 * 1024;

inline constexpr std::string_view TOO_LARGE = "Presentation payload exceeds relay limit; reference large blobs by ID";
inline constexpr std::string_view NOT_INITIALIZED = "Presentation relay has not been initialized";
inline constexpr std::string_view FULL = "Presentation relay is full; synchronize and checkpoint before retrying";
inline constexpr std::string_view EXHAUSTED = "Presentation sequence exhausted";
inline constexpr std::string_view AHEAD = "Checkpoint is ahead of the presentation log";

struct Action {
    std::string type;
    Json payload;
    std::optional<std::string> origin;
};

struct OrderedAction {
    Action action;
    std::uint64_t seq = 0;
};

struct Checkpoint {
    Json state;
    std::uint64_t seq = 0;
};

struct Snapshot {
    Checkpoint checkpoint;
    std::deque<OrderedAction> actions;
};

// `{"type","payload"[,"origin"]}` and `{…,"seq"}`, in that key order.
Json action_json(const Action& action);
Json ordered_action_json(const OrderedAction& action);
Json snapshot_json(const Snapshot& snapshot);

// The compact JSON text of `value`.
std::string compact(const Json& value);
// Refuses a value whose compact text is longer than `limit` bytes.
Status check_size(const Json& value, std::size_t limit);

class Log {
public:
    // Initialises the log with `initial` when it is not yet, then answers the
    // checkpoint and every held action.
    Result<Snapshot> read(const Json& initial);
    // Numbers and keeps one action.
    Result<OrderedAction> append(Action action);
    // Drops the actions `checkpoint` covers and keeps its state.
    Status checkpoint(const Checkpoint& checkpoint);

    std::uint64_t head() const { return head_; }
    bool initialized() const { return state_.has_value(); }
    std::size_t held() const { return actions_.size(); }
    // For tests: numbering goes on after `head` (2^53 appends are not run).
    void set_head_for_test(std::uint64_t head) { head_ = head; }

private:
    std::deque<OrderedAction> actions_;
    std::optional<Json> state_;
    std::uint64_t checkpoint_seq_ = 0;
    std::uint64_t head_ = 0;
};

}  // namespace wynd::relay::log
