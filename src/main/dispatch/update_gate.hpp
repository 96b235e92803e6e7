#pragma once
// The update-required gate in front of the dispatcher. While update
// enforcement says the running version is too old, pages may only see the
// update state, get the update and quit; every other command is refused.

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "shell/app.hpp"
#include "shell/invoke.hpp"

namespace wynd {

inline constexpr std::string_view UPDATE_REQUIRED_TEXT = "An update is required to continue using Wynd.";

// The eight commands that pass while an update is required (exact names).
bool passes_while_update_required(std::string_view command);

// One call through the gate: refused with UPDATE_REQUIRED_TEXT (and true)
// while blocked unless the command is one of the eight; otherwise handed on
// unchanged to `raw_commands`, whose answer it returns. Without the
// update-enforcement state every call passes.
bool update_required_gate(const shell::AppHandle& app, shell::Invoke& call);

// The application that an invoke handler serves. The handler is given to the
// shell's Builder before the application exists, so the application is bound
// afterwards (`bind(app.handle())` right after `build`). Holds it weakly, so
// the handler stored inside the application does not keep it alive.
class AppBinding {
public:
    void bind(const shell::AppHandle& app);
    std::optional<shell::AppHandle> get() const;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<shell::AppCore> core_;
};

// The application's invoke handler: the gate, then the dispatcher. Calls that
// arrive before the application is bound are not handled (not-found).
shell::InvokeHandler commands(std::shared_ptr<AppBinding> binding);

}  // namespace wynd
