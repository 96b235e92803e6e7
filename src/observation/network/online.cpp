#include "observation/network/online.hpp"

#include <algorithm>

#include <arpa/inet.h>

#include <array>

#include "base/log.hpp"
#include "dispatch/call.hpp"
#include "dispatch/command_table.hpp"
#include "platform/network.hpp"
#include "shell/app.hpp"

namespace wynd::network {

std::string event_script(bool reachable) {
    return std::string("window.dispatchEvent(new CustomEvent('wynd:network',{detail:") +
           (reachable ? "true" : "false") + "}));";
}

bool reachable_from(std::uint32_t flags) {
    return (flags & (platform::REACHABLE | platform::CONNECTION_REQUIRED)) == platform::REACHABLE;
}

bool usable_address(std::string_view text) {
    const std::string address(text);
    std::array<unsigned char, 16> bytes{};
    if (::inet_pton(AF_INET, address.c_str(), bytes.data()) == 1) {
        if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) return false;
        if (bytes[0] == 127) return false;
        if (bytes[0] == 169 && bytes[1] == 254) return false;
        if ((bytes[0] & 0xF0) == 224) return false;
        return true;
    }
    if (::inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) return false;
    static constexpr std::array<unsigned char, 16> unspecified{};
    static constexpr std::array<unsigned char, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (bytes == unspecified || bytes == loopback) return false;
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return false;
    if (bytes[0] == 0xFF) return false;
    return true;
}

void publish(const shell::AppHandle& app, bool reachable) {
    auto* online = app.try_state<Online>();
    if (online == nullptr) return;
    {
        auto held = online->reachable.lock();
        if (!held || **held == reachable) return;
        **held = reachable;
    }
    const std::string script = event_script(reachable);
    for (const auto& label : app.window_labels()) {
        auto window = app.get_webview_window(label);
        if (!window) continue;
        if (auto told = window->eval(script); !told)
            base::write_stderr("Wynd could not deliver its network status to " + label + ": " + told.error() + "\n");
    }
}

Result<std::optional<bool>> network_read(Online& online) {
    auto held = online.reachable.lock();
    if (!held) return base::fail(std::string(READ_FAILURE));
    return **held;
}

std::vector<dispatch::Command> commands() {
    return {
        {"network_read", dispatch::Thread::main,
         [](dispatch::Call& call) {
             auto* online = call.app().try_state<Online>();
             if (online == nullptr) return call.fail(std::string(READ_FAILURE));
             auto read = network_read(*online);
             if (!read) return call.fail(read.error());
             if (*read) call.ok(**read);
             else call.ok(nullptr);
         }},
    };
}

namespace macos {

RuntimeNetwork unreachable_state(const shell::AppHandle& app) {
    auto& network = app.facilities().network;
    const auto names = network.interface_names();
    auto states = network.interface_states();
    if (!states) return RuntimeNetwork::offline;
    for (const auto& [key, value] : *states) {
        // "State:/Network/Interface/<name>/IPv4": the name sits between the
        // third and the fourth "/".
        std::size_t at = 0;
        for (int slash = 0; slash < 3 && at != std::string::npos; ++slash) {
            at = key.find('/', at);
            if (at != std::string::npos) ++at;
        }
        if (at == std::string::npos) continue;
        const auto end = key.find('/', at);
        if (end == std::string::npos) continue;
        const std::string name = key.substr(at, end - at);
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        if (!value.is_object()) continue;
        auto addresses = value.find("Addresses");
        if (addresses == value.end() || !addresses->is_array()) continue;
        for (const auto& address : *addresses)
            if (address.is_string() && usable_address(address.get_ref<const std::string&>()))
                return RuntimeNetwork::no_internet;
    }
    return RuntimeNetwork::offline;
}

void heard(const shell::AppHandle& app, std::uint32_t flags) {
    const bool reachable = reachable_from(flags);
    publish(app, reachable);
    tell_runtime(app, reachable ? RuntimeNetwork::online : unreachable_state(app));
}

void addresses_changed(const shell::AppHandle& app) {
    if (auto flags = app.facilities().network.reachability_flags()) heard(app, *flags);
}

Status install(const shell::AppHandle& app) {
    // The desktop keeps the callbacks: they hold the application weakly.
    const std::weak_ptr<shell::AppCore> weak(app.core());
    auto followed = app.facilities().network.follow(
        [weak](std::uint32_t flags) {
            if (auto core = weak.lock()) heard(shell::AppHandle(std::move(core)), flags);
        },
        [weak] {
            if (auto core = weak.lock()) addresses_changed(shell::AppHandle(std::move(core)));
        });
    if (!followed) return base::fail(std::string(INSTALL_FAILURE));
    if (auto flags = app.facilities().network.reachability_flags()) heard(app, *flags);
    return base::ok();
}

}  // namespace macos
}  // namespace wynd::network
