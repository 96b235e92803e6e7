#pragma once
// Backends register a factory here; the process entry picks one at start:
// WYND_PLATFORM=headless|gtk chooses explicitly; without it, gtk when it is
// built in and an X display is named (DISPLAY), else headless.
//
// A backend may live in a shared module loaded only when it is chosen (the
// desktop keeps GTK and WebKit out of headless runs this way): its factory
// here has a `load` step that opens the module, whose entry registers the
// real factory under the same name.

#include <filesystem>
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
    // Optional: readies the backend before `create`, e.g. loads the module
    // carrying it, which replaces this factory by registering its own under
    // the same name. When it fails and no platform was asked for, the choice
    // falls back to headless and says why on standard error.
    std::function<Status()> load;
};

// The C entry every backend module exports under this name: registers the
// module's factories (`void entry()`).
inline constexpr const char* BACKEND_MODULE_ENTRY = "wynd_register_backend_module";

// Adds (or replaces) the factory of that name. Thread-safe.
void register_backend(BackendFactory factory);
std::vector<std::string> registered_backends();

// The backend to run on, by the rule above. `platform` is the value of
// WYND_PLATFORM (empty when unset). Fails with "The platform {name} is not
// available in this build." for an unknown or unregistered name.
Result<std::unique_ptr<Backend>> choose_backend(std::string_view platform);
// Reads WYND_PLATFORM from the environment.
Result<std::unique_ptr<Backend>> choose_backend();

// The path of the module file `file_name` in the bundle of the running
// executable: Contents/PlugIns beside Contents/MacOS (found from the
// executable's path read at start, base::executable_path).
std::filesystem::path bundled_module_path(std::string_view file_name);

// A factory named `name` whose load step opens the module at `module` and
// calls its entry. A failed load reads "The {name} desktop module {path}
// could not be loaded: {dlerror}."; a module without the entry, or whose
// entry does not register `name`, is refused in the same words.
BackendFactory module_backend(std::string name, std::filesystem::path module, std::function<bool()> usable);

// Whether an X display is named (DISPLAY set and not empty): what the GTK
// desktop needs.
bool x_display_present();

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
// WYND_GTK_MODULE (the module's file name) is set for programs that load the
// GTK desktop from the bundle instead of linking it.
inline void register_built_in_backends() {
    headless::register_backend();
#if defined(WYND_HAVE_GTK)
    gtk::register_backend();
#elif defined(WYND_GTK_MODULE)
    register_backend(module_backend("gtk", bundled_module_path(WYND_GTK_MODULE), x_display_present));
#endif
}
}  // namespace wynd::shell
