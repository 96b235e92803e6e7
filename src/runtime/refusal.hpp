#pragma once
// The runtime's refusal to open stores last written by a newer version of the
// application, carried as `newerStore` in its `failed` line.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace wynd::newer_store {

struct SavedBy {
    std::string version;
    std::string channel;
    friend bool operator==(const SavedBy&, const SavedBy&) = default;
};

struct Refusal {
    std::optional<SavedBy> saved_by;     // `savedBy`
    std::optional<std::string> files;    // `files`
    std::optional<std::string> history;  // `history`
    std::optional<std::string> needs;    // `needs`
    friend bool operator==(const Refusal&, const Refusal&) = default;

    // Reads the record at `pointer` inside a tracked read. The value there must
    // be an object; every member may be absent or null; a repeated declared
    // member, a `savedBy` without its two texts, or a wrong type is refused.
    static Result<Refusal> read(const base::json::Read& read, std::string_view pointer);
};

// Keeps the first refusal of the process; later ones are dropped.
void record(Refusal refusal);

// The refusal held by the process, if any.
std::optional<Refusal> refused();

}  // namespace wynd::newer_store
