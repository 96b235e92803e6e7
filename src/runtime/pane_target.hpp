#pragma once
// The canvas a pane shows, or a tools request of the runtime is aimed at.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace wynd::marlo_pane {

struct Target {
    std::string url;                     // `url`
    std::string conversation_id;         // `conversationId`
    std::optional<std::string> card_id;  // `cardId`, absent or null: none

    // Reads the object at `pointer` of a tracked read: `url` and
    // `conversationId` required texts, `cardId` an optional text; a declared
    // member given twice refuses the record, undeclared members are ignored.
    static Result<Target> read(const base::json::Read& read, std::string_view pointer);

    bool operator==(const Target&) const = default;
};

}  // namespace wynd::marlo_pane
