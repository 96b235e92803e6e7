#include "shell/backend_registry.hpp"

#include <cstdlib>
#include <mutex>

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
    {
        std::lock_guard lock(registry_mutex());
        auto find = [](std::string_view name) -> const BackendFactory* {
            for (const auto& factory : registry())
                if (factory.name == name) return &factory;
            return nullptr;
        };
        if (!platform.empty()) {
            if (auto* factory = find(platform)) chosen = *factory;
            else return base::fail("The platform " + std::string(platform) + " is not available in this build.");
        } else if (auto* gtk = find("gtk"); gtk && (!gtk->usable || gtk->usable())) {
            chosen = *gtk;
        } else if (auto* headless = find("headless")) {
            chosen = *headless;
        } else {
            return base::fail("No desktop platform is available in this build.");
        }
    }
    return chosen->create();
}

Result<std::unique_ptr<Backend>> choose_backend() {
    const char* platform = std::getenv("WYND_PLATFORM");
    return choose_backend(platform ? std::string_view(platform) : std::string_view());
}

}  // namespace wynd::shell
