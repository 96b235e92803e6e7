#include "updater/install_state.hpp"

#include "release_channel/channels.hpp"
#include "release_channel/registry.hpp"

namespace wynd::updater {

bool enabled() {
    const auto* entry = release_channel::Channels(release_channel::registry(), release_channel::build_channel())
                            .current_entry();
    if (entry == nullptr) return false;
    const auto updates = entry->find("updates");
    return updates != entry->end() && updates->is_object();
}

Status install_downloaded(const shell::AppHandle&) { return base::ok(); }

}  // namespace wynd::updater
