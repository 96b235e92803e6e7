#pragma once
// The network's reachability: followed from set-up for the life of the
// process, shown to pages as one flag (the `wynd:network` event in every web
// view and the `network_read` command) and to the runtime as one of three
// states (observation/network/connecting.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/guarded.hpp"
#include "runtime/connecting.hpp"

namespace wynd::dispatch {
struct Command;
}  // namespace wynd::dispatch

namespace wynd::shell {
class AppHandle;
}

namespace wynd::network {

// Managed state: none until the first report, then whether the network is
// reachable.
struct Online {
    base::Guarded<std::optional<bool>> reachable;
};

inline constexpr std::string_view READ_FAILURE = "Network status unavailable";

// "window.dispatchEvent(new CustomEvent('wynd:network',{detail:true}));"
std::string event_script(bool reachable);

// Whether flags say reachable: REACHABLE set and CONNECTION_REQUIRED clear.
bool reachable_from(std::uint32_t flags);

// Whether an address text is an IPv4 or IPv6 address a network can use
// (not unspecified, loopback, link-local or multicast); false for text that
// is no address.
bool usable_address(std::string_view text);

// Updates Online and, on a change, evaluates the event script in every web
// view (one standard-error line per web view that fails).
void publish(const shell::AppHandle& app, bool reachable);

// The page command's body: true, false, or nullopt before the first report.
Result<std::optional<bool>> network_read(Online& online);

// The page command `network_read`.
std::vector<dispatch::Command> commands();

namespace macos {

inline constexpr std::string_view INSTALL_FAILURE = "Wynd could not follow the network's reachability";

// Main thread, at set-up: follows reachability and address changes and
// reports the current state once. Fails with INSTALL_FAILURE.
Status install(const shell::AppHandle& app);
// The address store changed: reads fresh flags and, when readable, hears them.
void addresses_changed(const shell::AppHandle& app);
// A report: both outputs from one set of flags. Main thread.
void heard(const shell::AppHandle& app, std::uint32_t flags);
// The runtime state when the network is not reachable: `no_internet` when
// a listed interface has a usable address, else `offline`.
RuntimeNetwork unreachable_state(const shell::AppHandle& app);

}  // namespace macos
}  // namespace wynd::network
