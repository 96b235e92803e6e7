#pragma once
// Backends register a factory here; the process entry picks one at start:
// WYND_PLATFORM=headless|gtk chooses explicitly; without it, gtk when it is
// built in and a display is present (DISPLAY or WAYLAND_DISPLAY), else
// headless.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "shell/backend.hpp"

namespace wynd::shell {

struct BackendFactory {
    std::string name;                                  // "headless", "gtk"
    std::function<bool()> usable;                      // e.g. a display is present
    std::function<Result<std::unique_ptr<Backend>>()> create;
};

// Adds (or replaces) the factory of that name. Thread-safe.
void register_backend(BackendFactory factory);
std::vector<std::string> registered_backends();

// The backend to run on, by the rule above. `platform` is the value of
// WYND_PLATFORM (empty when unset). Fails with "The platform {name} is not
// available in this build." for an unknown or unregistered name.
Result<std::unique_ptr<Backend>> choose_backend(std::string_view platform);
// Reads WYND_PLATFORM from the environment.
Result<std::unique_ptr<Backend>> choose_backend();

}  // namespace wynd::shell

// Registration of the backends linked into this program. Defined in each
// backend library; called through `register_built_in_backends` by programs
// that link the backends (the process entry, tests).
namespace wynd::headless {
void register_backend();
}
#if defined(WYND_HAVE_GTK)
namespace wynd::gtk {
void register_backend();
}
#endif

namespace wynd::shell {
inline void register_built_in_backends() {
    headless::register_backend();
#if defined(WYND_HAVE_GTK)
    gtk::register_backend();
#endif
}
}  // namespace wynd::shell
