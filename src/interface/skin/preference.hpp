#pragma once
// The user's interface preference: which interface was chosen (Lantern, built
// in, or the remote Zoded UD), the remote address, whether the remote
// interface is switched on, and why it last failed. Kept in memory as the
// managed state `skin::Experimental` and on disk as `experimental-ui.json`
// in the configuration folder, trusted only beside the reset marker
// `alpha-ui-launch-reset`.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "context/page_url.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::skin {

enum class Skin { lantern, custom };

inline constexpr std::string_view STATE_UNAVAILABLE = "Zoded UD state unavailable";
inline constexpr std::string_view RESET_NOTICE =
    "Wynd reset the saved UI preference to Lantern: no completed reset marker.";
inline constexpr std::string_view PREFERENCE_FILE = "experimental-ui.json";
inline constexpr std::string_view PREFERENCE_PARTIAL = "experimental-ui.json.partial";
inline constexpr std::string_view RESET_MARKER = "alpha-ui-launch-reset";

// The preference. The default value is the default state: Lantern, no
// address, off, no error.
struct State {
    std::optional<Skin> selected = Skin::lantern;
    std::string url;
    bool active = false;
    std::optional<std::string> error;
    bool operator==(const State&) const = default;
};

// The view of the preference given to pages and the runtime.
struct Snapshot {
    bool enabled = false;
    std::optional<Skin> selected;
    std::string phase;  // "active", "failed" or "off"
    std::string url;
    std::optional<std::string> error;
    bool operator==(const Snapshot&) const = default;
};

// The reply of the window-pinning commands.
struct WindowState {
    bool pinned = false;
};

nlohmann::ordered_json to_json(const Snapshot& snapshot);
Snapshot snapshot_of(const State& state);

// Reads a preference document: every key optional, undeclared keys ignored;
// a repeated key, a value of the wrong type or an unknown `selected` makes
// the whole document unusable (nullopt).
std::optional<State> read_state(std::string_view text);
// The file's text: two-space indentation, keys `active`, `error` (when
// present), `lanternReset` (true), `selected`, `url`.
std::string file_text(const State& state);

// The failed form: URL kept, `error` set, off, Lantern selected.
State failed_state(State state, std::string error);
// The state to start from: the default without a saved one, the failed form
// of a saved one with an error, else the saved one with a missing `selected`
// taken from `active`.
State initial_state(const std::optional<State>& saved);

// The managed preference. Each field has a lock of its own, held only to
// copy or replace its value; `reset_to` takes `state`, then `staged_launch`,
// then `pending_launch`, and nothing takes them in another order.
class Experimental {
public:
    Experimental(std::filesystem::path path, State running, std::string default_script,
                 std::optional<context::Url> pending_launch);

    const std::filesystem::path path;
    base::Guarded<State> state;
    base::Guarded<bool> current{false};
    base::Guarded<std::string> default_script;
    base::Guarded<std::optional<context::Url>> staged_launch;
    base::Guarded<std::optional<context::Url>> pending_launch;

    // Writes `state` to the file (through `experimental-ui.json.partial`,
    // renamed over it); the in-memory state is the caller's to change.
    Status save(const State& state) const;
    // Saves the default state and, once saved, makes it the running state
    // and clears both launch slots. "Zoded UD state unavailable" when the
    // state lock is unusable.
    Result<Snapshot> reset_to();
    // Empties the staged and the pending launch (an unusable lock is skipped).
    void clear_pending_launch();
};

// What start-up is told about how it was launched.
struct LaunchFacts {
    bool default_skin_argument = false;          // an argument exactly "--default-skin"
    std::optional<std::string> default_skin_env; // WYND_DEFAULT_SKIN
    bool alpha_ui = false;                       // the channel has the feature `alphaUi`
};

// Reads, repairs, overrides and rewrites the preference in `folder` and
// builds the state (steps of `install` without the application). The reset
// notice goes to standard error. Errors are the system's texts.
Result<std::shared_ptr<Experimental>> prepare(const std::filesystem::path& folder, const LaunchFacts& facts,
                                              std::string default_script);

// Keeps the command line's `--default-skin` for start-up (call once, early).
void note_arguments(int argc, const char* const* argv);

// Start-up: `prepare` in the configuration folder with this process's
// facts, then manages the state. Errors end the setup step.
Status install(const shell::AppHandle& app, const std::string& script);

// The snapshot, or "Zoded UD state unavailable".
Result<Snapshot> read(const shell::AppHandle& app);
// Whether the remote interface is the one in use; false without the state
// or with an unusable lock.
bool current(const shell::AppHandle& app);
// Stores the flag (an unusable lock leaves it) and has the application menu
// follow. Requires the state.
void set_current(const shell::AppHandle& app, bool value);
bool has_staged_launch(const shell::AppHandle& app);

void set_default_script(const shell::AppHandle& app, const std::string& script);
// The kept default script (empty without the state).
std::string default_script(const shell::AppHandle& app);

}  // namespace wynd::skin
