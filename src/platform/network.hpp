#pragma once
// The network facility: the reachability of the network and the addresses
// of the network interfaces, as macOS's reachability and dynamic store tell
// them.
//
// Reachability is given as flags: REACHABLE and CONNECTION_REQUIRED below
// (other bits may be set). The address store holds one entry per interface
// and address family under the key "State:/Network/Interface/<name>/IPv4"
// or ".../IPv6"; a well-formed value is an object whose "Addresses" is an
// array of address texts, but values come as the desktop has them.
//
// The desktop the application runs on provides it
// (shell::Facilities::network); modules reach it through the application
// handle. A desktop without the facility cannot follow the network: `follow`
// fails, flags cannot be read, and it has no interface and no store.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace wynd::platform {

inline constexpr std::uint32_t REACHABLE = 2;
inline constexpr std::uint32_t CONNECTION_REQUIRED = 4;

struct InterfaceState {
    std::string key;
    nlohmann::json value;
};

class Network {
public:
    virtual ~Network() = default;

    // Starts following: `reachability` with the new flags after each change
    // of the reachability, `addresses` after each change of an interface's
    // addresses; both on the main thread, for the rest of the process. Main
    // thread. Fails when the desktop cannot follow the network.
    virtual Status follow(std::function<void(std::uint32_t flags)> reachability, std::function<void()> addresses) {
        (void)reachability;
        (void)addresses;
        return base::fail("This desktop does not follow the network.");
    }
    // The reachability flags now; nullopt when they cannot be read. Main thread.
    virtual std::optional<std::uint32_t> reachability_flags() { return std::nullopt; }
    // The names of the machine's network interfaces. Main thread.
    virtual std::vector<std::string> interface_names() { return {}; }
    // The address store's interface entries; nullopt when the store cannot
    // be opened or gives no key list. Main thread.
    virtual std::optional<std::vector<InterfaceState>> interface_states() { return std::nullopt; }
};

}  // namespace wynd::platform
