#pragma once
// The headless desktop's network: reachability flags, interface names and
// the address store as a test (or the control socket, {"op":"network"})
// sets them, with failures on demand. Reports reach the application only
// when the test fires them ({"op":"network_report"}), on the main thread,
// as the system's callbacks would run. Every member may be called from any
// thread except those platform::Network keeps to the main thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/network.hpp"

namespace wynd::headless {

class HeadlessNetwork final : public platform::Network {
public:
    Status follow(std::function<void(std::uint32_t)> reachability, std::function<void()> addresses) override;
    std::optional<std::uint32_t> reachability_flags() override;
    std::vector<std::string> interface_names() override;
    std::optional<std::vector<platform::InterfaceState>> interface_states() override;

    // --- the model ---
    void set_flags(std::optional<std::uint32_t> flags);  // nullopt: cannot be read
    void set_interfaces(std::vector<std::string> names);
    void set_store(std::optional<std::vector<platform::InterfaceState>> store);  // nullopt: no store
    void set_follow_fails(bool fails);
    bool followed() const;
    // Main thread: the reachability callback with `flags` (the flags
    // stored, when none are given), or the address-change callback.
    void report_reachability(std::optional<std::uint32_t> flags);
    void report_addresses();

private:
    mutable std::mutex mutex_;
    std::optional<std::uint32_t> flags_;
    std::vector<std::string> interfaces_;
    std::optional<std::vector<platform::InterfaceState>> store_ = std::vector<platform::InterfaceState>{};
    bool follow_fails_ = false;
    std::function<void(std::uint32_t)> reachability_;
    std::function<void()> addresses_;
};

}  // namespace wynd::headless
