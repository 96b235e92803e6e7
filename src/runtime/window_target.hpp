#pragma once
// The name of one observed window, as the runtime sends it with a window
// picture request.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace wynd::app_windows {

struct Target {
    std::string source_id;           // `sourceId`
    std::uint64_t source_epoch = 0;  // `sourceEpoch`
    std::string window_id;           // `windowId`

    // Reads the object at `pointer` of a tracked read: the three members are
    // required, none may repeat, and a member it does not declare refuses
    // the record. `sourceEpoch` is an integer written without point or
    // exponent, 0 to 2^64 - 1.
    static Result<Target> read(const base::json::Read& read, std::string_view pointer);

    bool operator==(const Target&) const = default;
};

}  // namespace wynd::app_windows
