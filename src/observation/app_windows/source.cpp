#include "observation/app_windows/source.hpp"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "observation/window_list/window_list.hpp"
#include "shell/app.hpp"

namespace wynd::app_windows {
namespace {

std::mutex epoch_lock;
std::uint64_t next_epoch = 1;

std::uint64_t take_epoch() {
    std::lock_guard lock(epoch_lock);
    const auto epoch = next_epoch;
    if (next_epoch != std::numeric_limits<std::uint64_t>::max()) ++next_epoch;
    return epoch;
}

}  // namespace

const std::string& source_id() {
    static const std::string id = "desktop-" + std::to_string(::getpid());
    return id;
}

std::shared_ptr<Source> Source::make() { return std::make_shared<Source>(source_id(), take_epoch()); }

Result<std::vector<ObservedWindow>> Source::accept(std::vector<ObservedWindow> windows) {
    auto held = lifetimes.lock();
    if (!held) return base::fail(std::string(IDENTITY_UNAVAILABLE));
    Lifetimes& state = **held;
    if (!state.active) return base::fail(std::string(SOURCE_STOPPED));
    // The keys first, against the map as it stood before this pass.
    std::vector<std::string> keys;
    keys.reserve(windows.size());
    for (auto& window : windows) {
        keys.push_back(window.id);
        if (auto known = state.entries.find(window.id); known != state.entries.end()) {
            window.id = known->second.id;
        } else {
            if (state.next != std::numeric_limits<std::uint64_t>::max()) ++state.next;
            window.id = "epoch-" + std::to_string(epoch) + "-window-" + std::to_string(state.next);
        }
    }
    // Then the new map, reusing the nodes of windows still there: assigning
    // over an entry keeps its texts' storage, so a still desktop costs no
    // allocation here.
    std::map<std::string, ObservedWindow> accepted;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (auto reused = state.entries.extract(keys[i])) {
            reused.mapped() = windows[i];
            auto placed = accepted.insert(std::move(reused));
            if (!placed.inserted) placed.position->second = windows[i];
        } else {
            accepted.insert_or_assign(std::move(keys[i]), windows[i]);
        }
    }
    state.entries = std::move(accepted);
    return windows;
}

std::expected<observe::NativeWindow, ResolveFailure> Source::resolve(const shell::AppHandle& app,
                                                                     const Target& target) {
    return resolve_with(app, target, [&app] { return window_list::list(app); });
}

std::expected<observe::NativeWindow, ResolveFailure> Source::resolve_with(const shell::AppHandle& app,
                                                                          const Target& target,
                                                                          const Listing& listing) {
    std::string key;
    ObservedWindow entry;
    {
        auto held = lifetimes.lock();
        if (!held) return std::unexpected(ResolveFailure::Unavailable);
        const Lifetimes& state = **held;
        if (!state.active || target.source_id != id || target.source_epoch != epoch)
            return std::unexpected(ResolveFailure::SourceChanged);
        auto found = std::ranges::find_if(state.entries,
                                          [&](const auto& item) { return item.second.id == target.window_id; });
        if (found == state.entries.end()) return std::unexpected(ResolveFailure::WindowClosed);
        key = found->first;
        entry = found->second;
    }
    auto rows = listing();
    if (!rows) return std::unexpected(ResolveFailure::Unavailable);
    auto fresh = observe::native_windows(app, *rows, std::uint32_t(::getpid()), &key);
    // Whether the map still holds the key under the target's identifier.
    auto still_mapped = [&](const Lifetimes& state) {
        auto at = state.entries.find(key);
        return at != state.entries.end() && at->second.id == target.window_id;
    };
    if (fresh.empty()) {
        if (auto held = lifetimes.lock(); held && still_mapped(**held)) (*held)->entries.erase(key);
        return std::unexpected(ResolveFailure::WindowClosed);
    }
    observe::NativeWindow found = std::move(fresh.front());
    found.window.id = entry.id;
    found.window.order = entry.order;
    if (!(found.window == entry)) return std::unexpected(ResolveFailure::TargetChanged);
    auto held = lifetimes.lock();
    if (!held) return std::unexpected(ResolveFailure::Unavailable);
    if (!(*held)->active) return std::unexpected(ResolveFailure::SourceChanged);
    if (!still_mapped(**held)) return std::unexpected(ResolveFailure::WindowClosed);
    return found;
}

}  // namespace wynd::app_windows
