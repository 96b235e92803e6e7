#include "platform/window_list.hpp"

namespace wynd::platform {

WindowEntry entry_of(const ListedWindow& window) {
    WindowEntry entry = WindowEntry::object();
    entry["number"] = window.number;
    entry["ownerPid"] = window.owner_pid;
    entry["layer"] = window.layer;
    entry["ownerName"] = window.owner_name;
    entry["name"] = window.name;
    entry["bounds"] = {{"X", window.x}, {"Y", window.y}, {"Width", window.width}, {"Height", window.height}};
    entry["alpha"] = window.alpha;
    return entry;
}

}  // namespace wynd::platform
