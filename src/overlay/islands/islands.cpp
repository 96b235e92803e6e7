#include "overlay/islands/islands.hpp"

#include <pthread.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "overlay/displays/displays.hpp"
#include "overlay/islands/glass.hpp"
#include "overlay/islands/platform.hpp"
#include "platform/pointer.hpp"
#include "runtime/interface_switch.hpp"
#include "shell/app.hpp"

namespace wynd::islands {
namespace {

// The one sampler thread of the process. Its owner is made on the first
// start and, at the latest when the process ends, stops the thread and
// waits for it: a sleeping sampler wakes on the stop request.
class SamplerThread {
public:
    SamplerThread() = default;
    SamplerThread(const SamplerThread&) = delete;
    SamplerThread& operator=(const SamplerThread&) = delete;
    ~SamplerThread() { stop(); }

    // Replaces a stopped thread of an earlier run by one running `body`.
    template <class Body>
    void run(Body body) {
        std::lock_guard lock(mutex_);
        join_locked();
        thread_ = std::jthread(std::move(body));
    }
    void stop() {
        SAMPLING.store(false);
        std::lock_guard lock(mutex_);
        join_locked();
    }

private:
    void join_locked() {
        if (!thread_.joinable()) return;
        thread_.request_stop();
        thread_.join();
    }

    std::mutex mutex_;
    std::jthread thread_;
};

SamplerThread& sampler_thread() {
    static SamplerThread owner;
    return owner;
}

// Whether the islands were given up after their lock became unusable.
std::atomic<bool> given_up{false};

bool hidden(const shell::AppHandle& app) {
    const auto* state = app.try_state<displays::visibility::Visibility>();
    return state != nullptr && !state->visible.load();
}

void send_cursor(const shell::AppHandle& app, const Cursor& cursor) {
    std::string script;
    try {
        script = cursor_script(cursor);
    } catch (const std::exception&) {
        return;
    }
    for (const char* label : {"main", "overlay"}) {
        if (auto window = app.get_webview_window(label)) (void)window->eval(script);
    }
}

void sampler_loop(const std::stop_token& stop, const std::weak_ptr<shell::AppCore>& weak,
                  ::wynd::platform::PointerSampler& source) {
    // Named, so the thread can be told apart in /proc and in debuggers.
    pthread_setname_np(pthread_self(), "wynd-islands");
    while (SAMPLING.load() && !stop.stop_requested()) {
        if (!base::default_clock().sleep_for(SAMPLER_TICK, stop)) break;
        if (!SAMPLING.load()) break;
        auto core = weak.lock();
        if (!core) break;
        const shell::AppHandle app(std::move(core));
        if (interface_switch().current(app)) continue;
        auto raw = source.read();
        if (!raw) continue;
        if (idle(app, Sample{raw->x, raw->y, raw->buttons})) continue;
        if (PENDING.exchange(true)) continue;
        auto posted = app.run_on_main_thread([app] {
            read_now(app);
            PENDING.store(false, std::memory_order_release);
        });
        if (!posted) {
            PENDING.store(false, std::memory_order_release);
            break;
        }
    }
}

}  // namespace

void start(const shell::AppHandle& app) {
    if (SAMPLING.exchange(true)) return;
    auto refused = [](const std::string& error) {
        base::write_stderr("Wynd could not start the island pointer sampler: " + error + "\n");
        SAMPLING.store(false);
    };
    auto source = app.facilities().pointer.open_sampler();
    if (!source) return refused(source.error());
    try {
        sampler_thread().run([weak = std::weak_ptr<shell::AppCore>(app.core()),
                              pointer = std::move(*source)](const std::stop_token& stop) {
            sampler_loop(stop, weak, *pointer);
        });
    } catch (const std::system_error& error) {
        refused(error.what());
    }
}

void stop_sampler() {
    sampler_thread().stop();
    PENDING.store(false);
}

bool idle(const shell::AppHandle& app, const Sample& sample) {
    auto* state = app.try_state<Islands>();
    if (state == nullptr) return false;
    auto held = state->lock();
    if (!held) return false;
    Host& host = **held;
    if (host.sample && *host.sample == sample) return true;
    if (!host.flip) return false;
    const Cursor point{sample.x, *host.flip - sample.y, sample.buttons};
    bool answer = false;
    if (!host.drag && host.followers.empty() && !host.near_island) answer = !host.near(point);
    if (answer) host.idle = true;
    return answer;
}

std::optional<Islands::Guard> lock_or_give_up(const shell::AppHandle& app) {
    auto held = app.state<Islands>().lock();
    if (held) return std::move(*held);
    if (!given_up.exchange(true))
        base::write_stderr("Wynd could not update the islands: Island geometry unavailable\n");
    SAMPLING.store(false);
    ignore_frame_input(app);
    return std::nullopt;
}

void update(const shell::AppHandle& app, Host& host) {
    ++host.revision;
    refresh(app, host);
    emit(app, "wynd:islands", host.snapshot());
}

void repair_stacking(const shell::AppHandle& app) {
    if (auto applied = displays::apply_frame_stacking(app); !applied)
        base::write_stderr("Wynd could not restore render frame stacking: " + applied.error() + "\n");
}

std::string cursor_script(const Cursor& cursor) {
    Json detail = cursor;
    return "window.dispatchEvent(new CustomEvent('wynd:cursor',{detail:" + detail.dump() + "}));";
}

void read_now(const shell::AppHandle& app) {
    if (!SAMPLING.load() || interface_switch().current(app)) return;
    auto read = platform::cursor(app);
    if (!read) {
        bool ended = false;
        {
            auto held = lock_or_give_up(app);
            if (!held) return;
            Host& host = **held;
            ended = host.finish_drag();
            if (ended) {
                base::write_stderr("Wynd ended an island drag without a cursor: " + read.error() + "\n");
                update(app, host);
            }
        }
        if (ended) repair_stacking(app);
        return;
    }
    const auto& [cursor, raw] = *read;
    bool dragging_before = false;
    bool dragging_after = false;
    {
        auto held = lock_or_give_up(app);
        if (!held) return;
        Host& host = **held;
        dragging_before = host.drag.has_value();
        if (!host.drag && host.followers.empty() && !host.near_island && !host.near(cursor)) {
            host.flip = raw.y + cursor.y;
            host.idle = true;
            return;
        }
        host.sample = raw;
        host.flip = raw.y + cursor.y;
        host.idle = false;
        if (cursor == host.cursor) return;
        host.cursor = cursor;
        bool dragged = false;
        if (!host.drag) {
            host.near_island = host.near(cursor);
        } else {
            host.near_island = true;
            Drag drag = std::move(*host.drag);
            host.drag.reset();
            const Bounds moved{(cursor.x + drag.bounds.x) - drag.pointer.x, (cursor.y + drag.bounds.y) - drag.pointer.y,
                               drag.bounds.width, drag.bounds.height};
            auto placed = geometry::place(drag.island, moved, host.displays);
            if ((cursor.buttons & 1) == 0) {
                if (placed) host.placements.insert_or_assign(drag.island, std::move(*placed));
            } else {
                if (placed) {
                    placed->bounds = moved;
                    host.placements.insert_or_assign(drag.island, std::move(*placed));
                } else if (auto current = host.placements.find(drag.island); current != host.placements.end()) {
                    current->second.bounds = moved;
                }
                host.drag = std::move(drag);
            }
            ++host.revision;
            dragged = true;
        }
        send_cursor(app, cursor);
        if (dragged) {
            refresh(app, host);
            emit(app, "wynd:islands", host.snapshot());
        }
        dragging_after = host.drag.has_value();
    }
    if (dragging_before && !dragging_after) repair_stacking(app);
}

void refresh(const shell::AppHandle& app, Host& host) {
    if (host.frames.empty()) return;
    if (hidden(app)) {
        ignore_frame_input(app);
        return;
    }
    if (glass::enabled()) {
        if (auto placed = glass::apply(app, host); !placed)
            base::write_stderr("Wynd could not place island glass: " + placed.error() + "\n");
    }
    if (host.display_only) {
        ignore_frame_input(app);
        return;
    }
    if (auto applied = platform::apply(app, host); !applied) {
        host.display_only = true;
        (void)host.finish_drag();
        ignore_frame_input(app);
        base::write_stderr("Wynd island input disabled on every render frame (display-only): " + applied.error() +
                           "\n");
    }
}

void ignore_frame_input(const shell::AppHandle& app) {
    for (const char* label : {"main", "overlay"}) {
        if (app.get_webview_window(label)) (void)platform::ignore_input(app, label);
    }
}

void settle(const shell::AppHandle& app, Islands::Guard held, bool changed) {
    const bool was_idle = held->idle;
    { Islands::Guard released = std::move(held); }
    if (changed && was_idle) read_now(app);
}

void follow_pointer(const shell::AppHandle& app, const std::string& label, bool follows) {
    auto* state = app.try_state<Islands>();
    if (state == nullptr) return;
    auto held = state->lock();
    if (!held) return;
    if (!follows) {
        (*held)->followers.erase(label);
        return;
    }
    (*held)->followers.insert(label);
    const bool was_idle = (*held)->idle;
    { Islands::Guard released = std::move(*held); }
    if (was_idle) read_now(app);
}

void topology(const shell::AppHandle& app, std::vector<Display> displays, std::map<std::string, std::string> frames) {
    bool dropped = false;
    {
        auto held = lock_or_give_up(app);
        if (!held) return;
        Host& host = **held;
        if (displays == host.displays && frames == host.frames) return;
        host.displays = std::move(displays);
        host.sample.reset();
        host.flip.reset();
        auto old_frames = std::exchange(host.frames, std::move(frames));
        dropped = host.drag.has_value();
        host.drag.reset();
        std::erase_if(host.hits, [&](const auto& entry) { return !host.frames.contains(entry.first); });
        std::erase_if(host.followers, [&](const std::string& label) { return !host.frames.contains(label); });
        std::erase_if(host.glass, [&](const auto& entry) {
            auto before = old_frames.find(entry.first);
            auto after = host.frames.find(entry.first);
            const bool in_before = before != old_frames.end(), in_after = after != host.frames.end();
            if (in_before != in_after) return true;
            return in_before && before->second != after->second;
        });
        for (auto& [id, placement] : host.placements) {
            if (auto placed = geometry::place(id, placement.bounds, host.displays)) placement = std::move(*placed);
        }
        update(app, host);
    }
    if (dropped) repair_stacking(app);
}

void frame_moved(const shell::AppHandle& app, const std::string& display_id) {
    if (app.try_state<Islands>() == nullptr) return;
    auto held = lock_or_give_up(app);
    if (!held) return;
    Host& host = **held;
    auto overlay = host.frames.find("overlay");
    if (overlay == host.frames.end() || overlay->second == display_id) return;
    overlay->second = display_id;
    host.glass.erase("overlay");
    update(app, host);
}

void page_loading(const shell::AppHandle& app, const std::string& label) {
    if (app.try_state<Islands>() == nullptr) return;
    bool ended = false;
    {
        auto held = lock_or_give_up(app);
        if (!held) return;
        Host& host = **held;
        host.hits.erase(label);
        host.followers.erase(label);
        host.glass.erase(label);
        if (host.drag && host.drag->frame == label) ended = host.finish_drag();
        update(app, host);
    }
    if (ended) repair_stacking(app);
}

void visibility_changed(const shell::AppHandle& app) {
    if (app.try_state<Islands>() == nullptr) return;
    bool ended = false;
    {
        auto held = lock_or_give_up(app);
        if (!held) return;
        Host& host = **held;
        if (hidden(app) && host.finish_drag()) {
            ended = true;
            ++host.revision;
            emit(app, "wynd:islands", host.snapshot());
        }
        refresh(app, host);
    }
    if (ended) repair_stacking(app);
}

std::string event_script(std::string_view name, const Snapshot& snapshot) {
    Json detail = snapshot;
    std::string script = "window.dispatchEvent(new CustomEvent('";
    script += name;
    script += "',{detail:";
    script += detail.dump();
    script += "}));";
    return script;
}

void emit(const shell::AppHandle& app, std::string_view name, const Snapshot& snapshot) {
    std::string script;
    try {
        script = event_script(name, snapshot);
    } catch (const std::exception&) {
        return;  // not writable as JSON (invalid UTF-8 in an id): nothing is sent
    }
    for (const auto& label : app.window_labels()) {
        if (auto window = app.get_webview_window(label)) (void)window->eval(script);
    }
}

}  // namespace wynd::islands
