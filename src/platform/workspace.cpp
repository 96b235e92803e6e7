#include "platform/workspace.hpp"

#include <memory>
#include <mutex>

namespace wynd::platform {
namespace {

struct Installed {
    const void* owner = nullptr;
    std::shared_ptr<const UrlOpener> opener;
};

// Never destroyed: the last application can go away on a worker thread while
// the process already runs its exit handlers, and it removes its opener then.
struct Slot {
    std::mutex mutex;
    Installed installed;
};
Slot& slot() {
    static Slot* const kept = new Slot;
    return *kept;
}

}  // namespace

void install_url_opener(const void* owner, UrlOpener opener) {
    auto shared = std::make_shared<const UrlOpener>(std::move(opener));
    std::lock_guard lock(slot().mutex);
    slot().installed = Installed{owner, std::move(shared)};
}

void remove_url_opener(const void* owner) {
    std::lock_guard lock(slot().mutex);
    if (slot().installed.owner == owner) slot().installed = Installed{};
}

Result<bool> open_url(std::string_view url) {
    std::shared_ptr<const UrlOpener> opener;
    {
        std::lock_guard lock(slot().mutex);
        opener = slot().installed.opener;
    }
    // Called outside the lock: an opener may take its time.
    if (!opener || !*opener) return base::fail("Wynd cannot open outside links on this desktop.");
    return (*opener)(url);
}

}  // namespace wynd::platform
