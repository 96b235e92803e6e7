#pragma once
// The identity source of one observer run: it hands out the stable window
// identifiers "epoch-{E}-window-{N}" and finds an identified window again,
// in its current state, for a picture of it.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "observation/app_windows/observe.hpp"
#include "observation/window_list/row.hpp"
#include "runtime/window_target.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::app_windows {

inline constexpr std::string_view IDENTITY_UNAVAILABLE = "Window identity unavailable.";
inline constexpr std::string_view SOURCE_STOPPED = "Window source stopped.";

struct Lifetimes {
    std::uint64_t next = 0;  // the last window number handed out
    // The window last accepted under each window key, its identifier included.
    std::map<std::string, ObservedWindow> entries;
    bool active = true;
};

enum class ResolveFailure { SourceChanged, WindowClosed, TargetChanged, Unavailable };

// Reads the window list afresh for a resolution.
using Listing = std::function<Result<std::vector<window_list::Row>>()>;

class Source {
public:
    // A new source with the next epoch of the process.
    static std::shared_ptr<Source> make();

    const std::string id;  // "desktop-{pid}"
    const std::uint64_t epoch;
    base::Guarded<Lifetimes> lifetimes;

    // Gives each window of a pass its identifier (kept from the last
    // accepted pass under the same window key, else a new one) and makes
    // the pass the remembered one. Fails with IDENTITY_UNAVAILABLE or
    // SOURCE_STOPPED.
    Result<std::vector<ObservedWindow>> accept(std::vector<ObservedWindow> windows);

    // The target's window as it is now, or why not.
    std::expected<observe::NativeWindow, ResolveFailure> resolve(const shell::AppHandle& app, const Target& target);
    // The same with the fresh listing given (tests).
    std::expected<observe::NativeWindow, ResolveFailure> resolve_with(const shell::AppHandle& app,
                                                                      const Target& target, const Listing& listing);

    Source(std::string id, std::uint64_t epoch) : id(std::move(id)), epoch(epoch) {}
};

// "desktop-{pid}" of this process, built once.
const std::string& source_id();

}  // namespace wynd::app_windows
