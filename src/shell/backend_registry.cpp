#include "shell/backend_registry.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "base/executable.hpp"
#include "base/log.hpp"

namespace wynd::shell {

namespace {

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<BackendFactory>& registry() {
    static std::vector<BackendFactory> factories;
    return factories;
}

std::optional<BackendFactory> find_backend(std::string_view name) {
    std::lock_guard lock(registry_mutex());
    for (const auto& factory : registry())
        if (factory.name == name) return factory;
    return std::nullopt;
}

}  // namespace

void register_backend(BackendFactory factory) {
    std::lock_guard lock(registry_mutex());
    for (auto& existing : registry()) {
        if (existing.name == factory.name) {
            existing = std::move(factory);
            return;
        }
    }
    registry().push_back(std::move(factory));
}

std::vector<std::string> registered_backends() {
    std::lock_guard lock(registry_mutex());
    std::vector<std::string> names;
    for (const auto& factory : registry()) names.push_back(factory.name);
    return names;
}

Result<std::unique_ptr<Backend>> choose_backend(std::string_view platform) {
    std::optional<BackendFactory> chosen;
    if (!platform.empty()) {
        chosen = find_backend(platform);
        if (!chosen) return base::fail("The platform " + std::string(platform) + " is not available in this build.");
    } else if (auto gtk = find_backend("gtk"); gtk && (!gtk->usable || gtk->usable())) {
        chosen = std::move(gtk);
    } else {
        chosen = find_backend("headless");
        if (!chosen) return base::fail("No desktop platform is available in this build.");
    }
    if (chosen->load) {
        if (auto loaded = chosen->load(); !loaded) {
            // Asked for by name, the platform is required; found by looking
            // around, it gives way to the headless desktop.
            auto headless = platform.empty() ? find_backend("headless") : std::nullopt;
            if (!headless) return base::fail(loaded.error());
            base::write_stderr(loaded.error() + " Wynd runs on the headless desktop instead.\n");
            chosen = std::move(headless);
        } else {
            // The load registered the real factory under the same name.
            chosen = find_backend(chosen->name);
            if (!chosen) return base::fail("No desktop platform is available in this build.");
        }
    }
    return chosen->create();
}

Result<std::unique_ptr<Backend>> choose_backend() {
    const char* platform = std::getenv("WYND_PLATFORM");
    return choose_backend(platform ? std::string_view(platform) : std::string_view());
}

std::filesystem::path bundled_module_path(std::string_view file_name) {
    const auto& executable = base::executable_path();
    // Contents/MacOS/<executable> -> Contents/PlugIns/<file_name>
    const auto contents = executable ? executable->parent_path().parent_path() : std::filesystem::path("..");
    return contents / "PlugIns" / file_name;
}

BackendFactory module_backend(std::string name, std::filesystem::path module, std::function<bool()> usable) {
    BackendFactory factory;
    factory.name = name;
    factory.usable = std::move(usable);
    factory.load = [name, module]() -> Status {
        const std::string prefix = "The " + name + " desktop module " + module.string() + " could not be loaded: ";
        // RTLD_NOW: a missing library or symbol fails here, with its name,
        // rather than later in the middle of a call. The module stays loaded
        // for the life of the process (GTK cannot be unloaded).
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            return base::fail(prefix + (why ? why : "unknown error") + ".");
        }
        ::dlerror();
        void* entry = ::dlsym(handle, BACKEND_MODULE_ENTRY);
        if (entry == nullptr) {
            const char* why = ::dlerror();
            return base::fail(prefix + (why ? why : std::string("it has no ") + BACKEND_MODULE_ENTRY) + ".");
        }
        reinterpret_cast<void (*)()>(entry)();
        auto registered = find_backend(name);
        if (!registered || registered->load) return base::fail(prefix + "it does not provide that desktop.");
        return base::ok();
    };
    factory.create = [name]() -> Result<std::unique_ptr<Backend>> {
        return base::fail("The " + name + " desktop was created before its module was loaded.");
    };
    return factory;
}

bool x_display_present() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

}  // namespace wynd::shell
