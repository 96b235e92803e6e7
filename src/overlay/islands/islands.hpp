#pragma once
// The islands' managed state: one lock around the host of all islands of all
// frames. A failure that unwinds while the lock is held makes the lock
// unusable for good (base::Guarded), so no one goes on with a host that a
// failed update may have left half-changed.

#include <atomic>
#include <chrono>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.hpp"
#include "overlay/islands/host.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::islands {

using Islands = base::Guarded<Host>;

// Keeps the pointer sampler running; cleared at exit (and when the island
// lock became unusable, so nothing keeps posting reads that cannot work).
inline std::atomic<bool> SAMPLING{false};
// Set while a main-thread read posted by the sampler has not finished, so at
// most one is queued.
inline std::atomic<bool> PENDING{false};

// The sampler's tick.
inline constexpr std::chrono::milliseconds SAMPLER_TICK{16};

// Starts the pointer sampler once per process: a thread that looks at the
// pointer every SAMPLER_TICK (on base::default_clock) and posts a full read
// to the main thread only when one can matter. A pointer source that cannot
// be opened or a thread that cannot be made is printed and leaves SAMPLING
// clear: islands keep their shapes, drags are refused. A sampler stopped
// earlier is joined before the new one starts.
void start(const shell::AppHandle& app);
// Ends the sampler and waits for its thread. For tests: the exit event only
// clears SAMPLING, and the process's end stops and joins the thread.
void stop_sampler();

// The sampler's test whether a raw sample needs no main-thread read. Any
// thread.
bool idle(const shell::AppHandle& app, const Sample& sample);
// The full read: cursor event, drag step, island event. Main thread.
void read_now(const shell::AppHandle& app);
// Applies glass and the input shape of every frame (island lock held).
void refresh(const shell::AppHandle& app, Host& host);
// Makes every `main` and `overlay` frame ignore the mouse; needs no island
// lock.
void ignore_frame_input(const shell::AppHandle& app);
// Releases the lock after a publication; reads the pointer at once when the
// batch changed something and the sampler had found the pointer idle.
void settle(const shell::AppHandle& app, Islands::Guard held, bool changed);
// The page command's body: the frame `label` follows the pointer or not.
void follow_pointer(const shell::AppHandle& app, const std::string& label, bool follows);
// A new display topology and frame map.
void topology(const shell::AppHandle& app, std::vector<Display> displays, std::map<std::string, std::string> frames);
// The `overlay` frame now covers the display `display_id`.
void frame_moved(const shell::AppHandle& app, const std::string& display_id);
// The frame `label` started loading a page.
void page_loading(const shell::AppHandle& app, const std::string& label);
// The render frames were shown or hidden.
void visibility_changed(const shell::AppHandle& app);

// The island lock for the frame and display handlers. When it is unusable
// the islands are given up for the life of the process: one line is
// printed, every frame ignores the mouse and the sampler stops; nullopt.
std::optional<Islands::Guard> lock_or_give_up(const shell::AppHandle& app);
// The island update: revision + 1, refresh, "wynd:islands".
void update(const shell::AppHandle& app, Host& host);
// Floats the frames again after a drag ended; failures are printed.
void repair_stacking(const shell::AppHandle& app);
// The cursor event script: window.dispatchEvent(new CustomEvent(
// 'wynd:cursor',{detail:{"x":..,"y":..,"buttons":..}}));
std::string cursor_script(const Cursor& cursor);

// The island event script: window.dispatchEvent(new CustomEvent('<name>',
// {detail:<snapshot>})); .
std::string event_script(std::string_view name, const Snapshot& snapshot);
// Evaluates the event script in every web view window; errors are ignored and
// nothing is awaited. Main thread, with the island lock held.
void emit(const shell::AppHandle& app, std::string_view name, const Snapshot& snapshot);

}  // namespace wynd::islands
