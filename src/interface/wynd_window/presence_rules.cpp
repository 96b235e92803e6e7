#include "interface/wynd_window/presence.hpp"

#include <cmath>
#include <vector>

namespace wynd::wynd_window {

std::string_view to_string(Presence presence) {
    switch (presence) {
    case Presence::closed: return "closed";
    case Presence::minimized: return "minimized";
    case Presence::elsewhere: return "elsewhere";
    case Presence::covered: return "covered";
    case Presence::showing: return "showing";
    }
    return "closed";
}

Presence decide(const Facts& facts) {
    if (facts.miniaturized) return Presence::minimized;
    if (!facts.visible) return Presence::closed;
    if (!facts.on_active_space) return Presence::elsewhere;
    if (facts.covered && !facts.focused) return Presence::covered;
    return Presence::showing;
}

bool covered(std::span<const window_list::Row> rows, std::uint32_t number, std::int32_t own_pid) {
    std::size_t target = 0;
    while (target < rows.size() && rows[target].number != number) ++target;
    if (target == rows.size()) return false;
    const auto& t = rows[target].bounds;
    const bool sized = t.width > 0 && t.height > 0;
    std::vector<window_list::Bounds> candidates;
    for (std::size_t i = 0; i < target; ++i) {
        const auto& row = rows[i];
        const auto& b = row.bounds;
        if (row.layer != 0 || static_cast<std::int64_t>(row.owner_pid) == own_pid || !(row.alpha > 0) || !(b.width > 0) || !(b.height > 0))
            continue;
        if (sized && !(b.x < t.x + t.width && b.x + b.width > t.x && b.y < t.y + t.height && b.y + b.height > t.y))
            continue;
        candidates.push_back(b);
    }
    if (candidates.empty()) return false;
    int hidden = 0;
    for (int i = 0; i < 256; ++i) {
        const double x = t.x + t.width * ((i % 16) + 0.5) / 16;
        const double y = t.y + t.height * ((i / 16) + 0.5) / 16;
        for (const auto& c : candidates) {
            if (x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height) {
                ++hidden;
                break;
            }
        }
    }
    return hidden > 230;
}

}  // namespace wynd::wynd_window
