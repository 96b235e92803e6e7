#pragma once
// The application's light or dark appearance: pages choose it
// (`appearance_set`), read the one in effect (`appearance_read`) and hear
// each change as the DOM event `wynd:appearance`.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "shell/body.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::appearance {

// The appearance in effect, "light" or "dark"; none until the first one was
// published.
struct Resolved {
    base::Guarded<std::optional<std::string>> name;
};

// The page commands. Reading: the name, or null before the first one
// ("Appearance unavailable" once the lock is unusable). Setting: "light",
// "dark" or "system" ("Unknown appearance: <value>" otherwise); the change
// reaches pages through the desktop's notice.
Result<shell::Json> appearance_read(const shell::AppHandle& app);
Status appearance_set(const shell::AppHandle& app, const std::string& value);

// Records `name` and, when it changed, tells every web view.
void publish(const shell::AppHandle& app, std::string_view name);

namespace macos {
// Main thread: follows the desktop's appearance from now on and publishes
// the one in effect.
Status install(const shell::AppHandle& app);
// "dark" or "light" (main thread).
std::string resolve(const shell::AppHandle& app);
}  // namespace macos

}  // namespace wynd::appearance
