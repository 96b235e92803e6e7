#include "platform/workspace.hpp"

#include <memory>
#include <mutex>

namespace wynd::platform {
namespace {

struct Installed {
    const void* owner = nullptr;
    std::shared_ptr<const UrlOpener> opener;
};

std::mutex installed_mutex;
Installed installed;

}  // namespace

void install_url_opener(const void* owner, UrlOpener opener) {
    auto shared = std::make_shared<const UrlOpener>(std::move(opener));
    std::lock_guard lock(installed_mutex);
    installed = Installed{owner, std::move(shared)};
}

void remove_url_opener(const void* owner) {
    std::lock_guard lock(installed_mutex);
    if (installed.owner == owner) installed = Installed{};
}

Result<bool> open_url(std::string_view url) {
    std::shared_ptr<const UrlOpener> opener;
    {
        std::lock_guard lock(installed_mutex);
        opener = installed.opener;
    }
    // Called outside the lock: an opener may take its time.
    if (!opener || !*opener) return base::fail("Wynd cannot open outside links on this desktop.");
    return (*opener)(url);
}

}  // namespace wynd::platform
