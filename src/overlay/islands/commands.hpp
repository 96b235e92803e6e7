#pragma once
// The island page commands: publishing a frame's islands, reading the host
// (and where given rectangles would be placed), starting and cancelling a
// drag, and running each body on the main thread (`on_main`).
//
// Each body runs on the main thread and holds the island lock from the state
// lookup to the event dispatch; raising a frame and repairing the stacking
// come after the lock is released.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "overlay/islands/host.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::islands {

// Limits of a publication and of a read's placement batch.
inline constexpr std::size_t MAX_PUBLISHED = 128;
inline constexpr std::size_t MAX_READ = 1024;
inline constexpr std::size_t MAX_ID_BYTES = 256;
inline constexpr std::size_t MAX_HITS = 16;
inline constexpr std::size_t MAX_TOKEN_BYTES = 128;

using Answer = std::function<void(Result<Json>)>;

// Posts `body` to the main thread and hands its result to `answer` from a
// blocking-pool worker that waits for it without a time-out. A body dropped
// unrun answers "receiving on a closed channel"; a failed post answers the
// shell's text at once.
void on_main(const shell::AppHandle& app, std::function<Result<Json>()> body, Answer answer);

// The bodies, main thread. `label` is the calling frame.
Result<Json> publish(const shell::AppHandle& app, const std::string& label,
                     const std::vector<IslandPublication>& regions, std::optional<std::uint64_t> revision);
Result<Json> read(const shell::AppHandle& app, const std::optional<std::vector<IslandPublication>>& regions);
Result<Json> start_drag(const shell::AppHandle& app, const std::string& label, const std::string& id,
                        const std::string& token);
Result<Json> cancel_drag(const shell::AppHandle& app, const std::string& label, const std::string& token);

// Reads the "regions" argument (the reader's sentence when it does not read).
// `repeated` are the members the page gave twice, as pointers into the
// argument object ("/regions/0/id"): an island given a key twice is refused.
Result<std::vector<IslandPublication>> read_regions(const Json& regions, std::span<const std::string> repeated = {});
// Whether a publication batch is within the limits.
bool valid_batch(const std::vector<IslandPublication>& regions);

}  // namespace wynd::islands
