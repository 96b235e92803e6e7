#pragma once
// What the signed-in account may use, as readers see it. Until the account's
// release grants are fetched, nothing is confirmed and every grant reads
// false.
namespace wynd::shell {
class AppHandle;
}

namespace wynd::release_grants {

struct Grants {
    bool nightly = false;
    bool developer_menu = false;
    bool alpha_ui = false;
};

// The held grants when the held observation is confirmed; all false otherwise.
Grants current(const shell::AppHandle& app);

}  // namespace wynd::release_grants
