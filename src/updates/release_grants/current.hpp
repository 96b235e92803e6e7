#pragma once
// What the signed-in account may use, as readers see it. Until the runtime
// confirms the account's release grants, nothing is granted.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace wynd::shell {
class AppHandle;
}

namespace wynd::release_grants {

struct Grants {
    bool nightly = false;         // may follow the Nightly update channel
    bool developer_menu = false;  // may see the Developer menu
    bool alpha_ui = false;        // may use the remote experimental interface (Zoded UD)
    friend bool operator==(const Grants&, const Grants&) = default;
};

// The page form: {"nightly":…,"developerMenu":…,"alphaUi":…}.
nlohmann::ordered_json to_page_json(const Grants& grants);

// What a refresh hands back: the generation current when its answer was
// settled, and the grants then in force.
struct RefreshResult {
    std::uint64_t generation = 0;
    Grants grants;
};

// The grants of a confirmed observation; all false otherwise, without the
// state, or when its lock is unusable.
Grants current(const shell::AppHandle& app);

// Whether the grants are not settled; true without the state or when its
// lock is unusable.
bool uncertain(const shell::AppHandle& app);

// The result's grants when no account change happened since it was settled;
// all false otherwise (and on an unusable lock).
Grants confirm(const shell::AppHandle& app, const RefreshResult& result);

}  // namespace wynd::release_grants
