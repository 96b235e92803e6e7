#include "wynd_window/presence.hpp"

#include <unistd.h>

#include "base/guarded.hpp"
#include "wynd_window/main_window.hpp"

namespace wynd::wynd_window {
namespace {

constexpr std::uint8_t NOT_FOLLOWED = 2;

struct Followed {
    std::uint32_t number = 0;
    bool on_screen = false;
    std::uint8_t covered = NOT_FOLLOWED;  // 0 not covered, 1 covered
};

base::Guarded<Followed>& following() {
    static base::Guarded<Followed> held;
    return held;
}

}  // namespace

void follow(const shell::AppHandle& app, std::span<const window_list::Row> rows) {
    const auto number = NUMBER.load(std::memory_order_acquire);
    if (number == 0) return;
    bool on_screen = false;
    for (const auto& row : rows) on_screen = on_screen || row.number == number;
    const std::uint8_t now_covered = covered(rows, number, ::getpid()) ? 1 : 0;
    bool changed = false;
    {
        auto held = following().lock();
        if (!held) return;
        if (NUMBER.load(std::memory_order_acquire) != number) return;
        Followed& f = **held;
        changed = f.covered == NOT_FOLLOWED || f.number != number || f.on_screen != on_screen ||
                  f.covered != now_covered;
        f = {number, on_screen, now_covered};
    }
    if (changed) tell_page(app, "wynd:window-presence-changed");
}

void unfollow(const shell::AppHandle& app) {
    std::uint8_t old = NOT_FOLLOWED;
    {
        auto held = following().lock();
        if (!held) return;
        old = (*held)->covered;
        (*held)->covered = NOT_FOLLOWED;
    }
    if (old != NOT_FOLLOWED) tell_page(app, "wynd:window-presence-unfollowed");
}

bool window_presence_followed() {
    auto held = following().lock();
    return held && (*held)->covered != NOT_FOLLOWED;
}

void forget_presence() {
    if (auto held = following().lock()) {
        NUMBER.store(0, std::memory_order_release);
        (*held)->covered = NOT_FOLLOWED;
    }
}

}  // namespace wynd::wynd_window
