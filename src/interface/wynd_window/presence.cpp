#include "interface/wynd_window/presence.hpp"

#include <unistd.h>

#include "base/exec/channel.hpp"
#include "base/guarded.hpp"
#include "interface/skin/preference.hpp"
#include "interface/skin/switcher.hpp"
#include "interface/wynd_window/main_window.hpp"
#include "overlay/displays/macos.hpp"
#include "shell/app.hpp"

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

constexpr std::string_view MAIN_WINDOW = "window";

bool switched_away(const shell::AppHandle& app) { return skin::current(app) || skin::TRANSITIONING.load(); }

}  // namespace

Result<Facts> facts(const shell::AppHandle& app) {
    Facts out;
    if (!app.get_webview_window(MAIN_WINDOW)) return out;
    if (!app.is_main_thread()) return base::fail("Window presence requires the main thread");
    auto& windows = app.facilities().native_windows;
    auto attributes = windows.attributes(MAIN_WINDOW);
    if (!attributes) return std::unexpected(attributes.error());
    if (attributes->number <= UINT32_MAX) NUMBER.store(std::uint32_t(attributes->number), std::memory_order_release);
    auto placed = windows.placement(MAIN_WINDOW);
    if (!placed) return std::unexpected(placed.error());
    out.visible = placed->visible;
    out.miniaturized = placed->minimized;
    out.on_active_space = placed->on_active_space;
    if (placed->key) {
        out.focused = app.facilities().activity.application_active();
        if (out.focused) return out;
    }
    if (out.visible && !out.miniaturized && out.on_active_space) {
        if (!placed->unobscured) {
            out.covered = true;
        } else {
            auto again = windows.attributes(MAIN_WINDOW);
            if (!again) return std::unexpected(again.error());
            if (again->number > UINT32_MAX) return base::fail("Wynd's window has no window number");
            out.number = std::uint32_t(again->number);
        }
    }
    return out;
}

namespace {

// Asks the main thread and waits at most 2 s on a channel of one place; a
// post that fails answers the shell's text, a late or lost answer
// `late_text`.
template <class T, class F>
Result<T> query(const shell::AppHandle& app, F task, std::string_view late_text) {
    auto [sender, receiver] = base::channel<Result<T>>(1);
    auto posted = app.run_on_main_thread([sender = std::move(sender), task = std::move(task)]() mutable {
        (void)sender.try_send(task());
    });
    if (!posted) return std::unexpected(posted.error());
    auto answer = receiver.recv_for(std::chrono::seconds(2));
    if (!answer) return base::fail(std::string(late_text));
    return std::move(*answer);
}

}  // namespace

Result<Presence> window_presence(const shell::AppHandle& app) {
    auto read = query<Facts>(app, [app] { return facts(app); }, "Wynd's window did not report where it is");
    if (!read) return std::unexpected(read.error());
    Facts seen = *read;
    if (seen.number) {
        // The caller is on the blocking pool already: the window list is
        // read right here.
        auto rows = window_list::list(app);
        if (!rows) return std::unexpected(rows.error());
        seen.covered = covered(*rows, *seen.number, ::getpid());
    }
    return decide(seen);
}

Result<std::optional<std::string>> window_display(const shell::AppHandle& app) {
    return query<std::optional<std::string>>(
        app,
        [app]() -> Result<std::optional<std::string>> {
            auto window = app.get_webview_window(MAIN_WINDOW);
            if (!window) return std::optional<std::string>{};
            auto visible = window->is_visible();
            auto minimized = app.facilities().activity.window_minimized(MAIN_WINDOW);
            if (!visible || !*visible || !minimized || *minimized) return std::optional<std::string>{};
            auto placed = app.facilities().native_windows.placement(MAIN_WINDOW);
            if (!placed || !placed->screen) return std::optional<std::string>{};
            for (const auto& screen : app.facilities().screens.list()) {
                if (screen.number != placed->screen) continue;
                auto id = displays::macos::screen_id(screen);
                if (!id) return std::optional<std::string>{};
                return std::optional<std::string>(*id);
            }
            return std::optional<std::string>{};
        },
        "Wynd's window did not report its display");
}

Result<std::uint32_t> capture_number(const shell::AppHandle& app) {
    return query<std::uint32_t>(
        app,
        [app]() -> Result<std::uint32_t> {
            if (switched_away(app)) return base::fail("Lantern is not active");
            auto window = app.get_webview_window(MAIN_WINDOW);
            if (!window) return base::fail("Wynd's expanded window is not open");
            auto visible = window->is_visible();
            if (!visible) return std::unexpected(visible.error());
            if (!*visible) return base::fail("Wynd's expanded window is not visible");
            auto minimized = app.facilities().activity.window_minimized(MAIN_WINDOW);
            if (!minimized) return std::unexpected(minimized.error());
            if (*minimized) return base::fail("Wynd's expanded window is not visible");
            auto attributes = app.facilities().native_windows.attributes(MAIN_WINDOW);
            if (!attributes) return std::unexpected(attributes.error());
            if (attributes->number == 0 || attributes->number > UINT32_MAX)
                return base::fail("Wynd's window cannot be pictured");
            return std::uint32_t(attributes->number);
        },
        "Wynd's window did not answer the capture request");
}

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
