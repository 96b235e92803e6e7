#pragma once
// One observation pass: the rows of a window list become other
// applications' windows, keyed by window number, owner and owner's start,
// with their application, title and parts on each known display.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/guarded.hpp"
#include "observation/app_windows/observed.hpp"
#include "observation/window_list/row.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::app_windows {

inline constexpr std::size_t MAX_WINDOWS = 256;
inline constexpr std::size_t MAX_TITLE = 1024;  // Unicode scalar values

// The display list last given by the display registry.
using DisplayCache = std::vector<std::pair<std::string, Bounds>>;
base::Guarded<DisplayCache>& DISPLAYS();

// Replaces the display list. Any thread.
void set_displays(DisplayCache displays);

// The parts of `bounds` on each display of the list, in list order; a
// comparison with a NaN operand takes the other operand.
std::vector<DisplayFragment> fragments(const Bounds& bounds);

// "number:pid:seconds.microseconds", plain decimals.
std::string window_key(std::uint32_t number, std::uint32_t pid, std::int64_t seconds, std::int64_t microseconds);

// The first `limit` Unicode scalar values of `text` (valid UTF-8).
std::string first_scalars(std::string_view text, std::size_t limit);

namespace observe {

struct ProcessIdentity {
    std::uint32_t pid = 0;
    std::int64_t seconds = 0;
    std::int64_t microseconds = 0;
    friend auto operator<=>(const ProcessIdentity&, const ProcessIdentity&) = default;
};

struct NativeWindow {
    ObservedWindow window;  // its `id` the window key until accepted
    ProcessIdentity process;
    std::uint32_t number = 0;
};

// (owner name, bundle identifier) found for a process while it has
// observed windows.
using BundleCache = std::map<ProcessIdentity, std::pair<std::string, std::string>>;
base::Guarded<BundleCache>& BUNDLES();

// The native windows of one pass, in list order, at most MAX_WINDOWS. With
// `wanted`, reading stops at the first window with that key (the only one
// returned) and the bundle cache is not pruned.
std::vector<NativeWindow> native_windows(const shell::AppHandle& app, std::span<const window_list::Row> rows,
                                         std::uint32_t own_pid, const std::string* wanted = nullptr);

// One pass: the observed windows, each `id` holding its window key.
std::vector<ObservedWindow> windows(const shell::AppHandle& app, std::span<const window_list::Row> rows,
                                    std::uint32_t own_pid);

}  // namespace observe
}  // namespace wynd::app_windows
